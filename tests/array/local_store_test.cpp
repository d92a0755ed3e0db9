// The local-first store: bounds, the read-only mark, resizing and hand-over.
#include "array/remote_storage.h"
#include "variant/Array/proxy.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using namespace gd::Array;
using array_test::AbortMessage;

// Drives the local-first store directly through its index, length, resize and read-only calls,
// which all take a state word. While the elements are held locally the word makes no difference,
// so the tests pass Foreign, an arbitrary one, or State{}. After hand-over the store has to send
// on the word recorded at that moment instead of the caller's. Refused calls run under
// AbortMessage, which turns the abort into text, and several tests then read the store again to
// show that nothing changed.
const State Foreign = FromHalves(3.0, 4.0);

LocalFirst<std::string> Abc() {
    return LocalFirst<std::string>({"a", "b", "c"});
}

TEST(LocalFirst, NewStoreIsEmptyAndWritable) {
    LocalFirst<std::int32_t> store;
    EXPECT_EQ(store.Len(Foreign), 0);
    EXPECT_FALSE(store.IsReadOnly(Foreign));
    EXPECT_EQ(AbortMessage([&] { (void)store.Index(Foreign, 0); }), "index out of range");
    EXPECT_EQ(AbortMessage([&] { store.SetIndex(Foreign, 0, 1); }), "index out of range");
}

TEST(LocalFirst, IndicesOutsideTheElementsAreRefused) {
    LocalFirst<std::string> store = Abc();
    // With three elements the valid indices are 0 to 2. Negative ones do not count from the end
    // here, so -1 and -3 are refused like the near misses 3 and 4 and the two 64-bit limits.
    const std::int64_t refused[] = {3,
                                    4,
                                    5,
                                    7,
                                    -1,
                                    -3,
                                    std::numeric_limits<std::int64_t>::min(),
                                    std::numeric_limits<std::int64_t>::max()};
    for (std::int64_t index : refused) {
        EXPECT_EQ(AbortMessage([&] { (void)store.Index(Foreign, index); }), "index out of range")
            << index;
        EXPECT_EQ(AbortMessage([&] { store.SetIndex(Foreign, index, "z"); }), "index out of range")
            << index;
    }
    EXPECT_EQ(store.Index(Foreign, 0), "a");
    EXPECT_EQ(store.Index(Foreign, 2), "c");
    store.SetIndex(Foreign, 1, "B");
    EXPECT_EQ(store.Index(Foreign, 1), "B");
    EXPECT_EQ(store.Len(Foreign), 3);
}

TEST(LocalFirst, ReadOnlyRefusesWritesAndResizes) {
    LocalFirst<std::string> store = Abc();
    store.MakeReadOnly(Foreign);
    // Marking twice is allowed, and the mark belongs to the store, not to the state word it was
    // set with.
    store.MakeReadOnly(State{});
    EXPECT_TRUE(store.IsReadOnly(State{}));
    EXPECT_TRUE(store.IsReadOnly(Foreign));
    EXPECT_EQ(AbortMessage([&] { store.SetIndex(Foreign, 0, "z"); }), "array is read-only");
    // The read-only test comes before the bounds test.
    EXPECT_EQ(AbortMessage([&] { store.SetIndex(Foreign, 9, "z"); }), "array is read-only");
    EXPECT_EQ(AbortMessage([&] { store.Resize(Foreign, 1); }), "array is read-only");
    EXPECT_EQ(AbortMessage([&] { store.Resize(Foreign, 5); }), "array is read-only");
    EXPECT_EQ(store.Len(Foreign), 3);
    EXPECT_EQ(store.Index(Foreign, 2), "c");

    // Index 0 is out of bounds here as well, so the message shows again which test wins.
    LocalFirst<std::int32_t> empty;
    empty.MakeReadOnly(Foreign);
    EXPECT_EQ(AbortMessage([&] { empty.SetIndex(Foreign, 0, 1); }), "array is read-only");
}

TEST(LocalFirst, ResizeKeepsThePrefixAndZeroesGrowth) {
    LocalFirst<std::string> store = Abc();
    store.Resize(Foreign, 1);
    store.Resize(Foreign, 3);
    EXPECT_EQ(store.Index(Foreign, 0), "a");
    EXPECT_EQ(store.Index(Foreign, 1), "");
    EXPECT_EQ(store.Index(Foreign, 2), "");

    LocalFirst<std::int32_t> numbers({5, 6, 7, 8});
    numbers.Resize(Foreign, 1); // within capacity: old values must not come back
    // The values go 5 6 7 8, then 5, then 5 0 0 0.
    numbers.Resize(Foreign, 4);
    EXPECT_EQ(numbers.Index(Foreign, 0), 5);
    for (std::int64_t i = 1; i < 4; ++i) {
        EXPECT_EQ(numbers.Index(Foreign, i), 0);
    }
    numbers.Resize(Foreign, 1000);
    EXPECT_EQ(numbers.Index(Foreign, 999), 0);
    EXPECT_EQ(numbers.Index(Foreign, 0), 5);
}

TEST(LocalFirst, ImpossibleLengthsAreRefusedAndChangeNothing) {
    LocalFirst<std::string> store = Abc();
    EXPECT_EQ(AbortMessage([&] { store.Resize(Foreign, -1); }), "negative array length");
    // AbortMessage catches only gd::Abort, so the store has to refuse this length itself; an
    // allocation exception would escape and fail the test.
    EXPECT_EQ(
        AbortMessage([&] { store.Resize(Foreign, std::numeric_limits<std::int64_t>::max()); }),
        "array length out of range");
    EXPECT_EQ(store.Len(Foreign), 3);
    EXPECT_EQ(store.Index(Foreign, 1), "b");
}

TEST(LocalFirst, HandedOverStoreForwardsWithItsRecordedState) {
    auto array = New<std::int32_t>({1, 2, 3});
    auto remote = array_test::HandOver(array);
    // Hand-over keeps the array's proxy object and redirects it, so the cast to the local store
    // still succeeds.
    auto* store = dynamic_cast<LocalFirst<std::int32_t>*>(array.proxy().get());
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->HandedOver());
    EXPECT_EQ(store->Contiguous(), nullptr);
    EXPECT_EQ(store->Len(Foreign), 3); // the remote storage checks it got its own state word
    // Added behind the store's back: a length of 4 shows that it asks the remote storage and keeps
    // no count of its own.
    remote->elements.push_back(4);
    EXPECT_EQ(store->Len(Foreign), 4);
    store->SetIndex(Foreign, 0, 10);
    EXPECT_EQ(remote->elements[0], 10);
    store->MakeReadOnly(Foreign);
    EXPECT_TRUE(remote->read_only);
    EXPECT_TRUE(store->IsReadOnly(Foreign));
}

TEST(LocalFirst, CannotBeHandedOverToItself) {
    // A store that forwarded to itself would recurse without end, so the hand-over must abort and
    // leave the one element readable locally.
    auto store = std::make_shared<LocalFirst<std::int32_t>>(std::vector<std::int32_t>{1});
    EXPECT_EQ(AbortMessage([&] { store->HandOver(store, State{}); }),
              "array cannot be handed over to itself");
    EXPECT_EQ(store->Len(State{}), 1);
}

} // namespace
