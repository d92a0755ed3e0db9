// Hand-over of arrays to engine Arrays: every storage case, repeated hand-overs, failures that
// leave the local store as it was, and engine Arrays kept alive across frames by their holders.
#include "fixture.h"
#include "variant/Array/engine.h"
#include "variant/Packed/engine.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace containers_test {
namespace {

using gd::Array::Contains;
using gd::Array::InternalArray;

class ArrayHandOver : public EngineTest {
protected:
    // What the engine Array behind `held` holds, read through a fresh array value over it.
    std::vector<std::int64_t> EngineElements(const gd::Array::Held<gd::Type::Array>& held) {
        // Reads from the engine handle and not from the array under test, so a write that reached
        // only the local side would be noticed.
        return gd::Array::ArrayAs<std::int64_t>(held);
    }
};

// An array without storage has nowhere to remember the engine Array made for it, so each hand-over
// makes another one and the array stays as it was.
TEST_F(ArrayHandOver, ArrayWithoutStorageGivesAFreshArrayEachTimeAndStaysWithout) {
    Contains<std::int64_t> none;
    const auto first = InternalArray(none);
    const auto second = InternalArray(none);
    EXPECT_FALSE(none.HasStorage());
    EXPECT_NE(first.handle.sentinal, second.handle.sentinal);
    EXPECT_TRUE(EngineElements(first).empty());
}

// The elements move instead of being duplicated. Array and copy share one proxy, and the hand-over
// changes what is behind that proxy, so both follow into the engine.
TEST_F(ArrayHandOver, LocalArrayMovesIntoTheEngineAndEveryCopyFollows) {
    Contains<std::int64_t> array = gd::Array::New<std::int64_t>({10, 20, 30});
    Contains<std::int64_t> copy = array;
    const auto held = InternalArray(array);
    EXPECT_EQ(EngineElements(held), (std::vector<std::int64_t>{10, 20, 30}));
    // No contiguous local block is left once the elements live in the engine; other tests here use
    // the same check to tell where a store lives.
    EXPECT_EQ(array.proxy()->Contiguous(), nullptr);
    copy.SetIndex(1, 21);
    copy.Append(40);
    EXPECT_EQ(EngineElements(held), (std::vector<std::int64_t>{10, 21, 30, 40}));
    EXPECT_EQ(array.Len(), 4);
}

TEST_F(ArrayHandOver, SecondHandOverReturnsTheSameEngineArray) {
    Contains<std::int64_t> array = gd::Array::New<std::int64_t>({1, 2});
    const auto first = InternalArray(array);
    // Counted after the first hand-over, so only what the second one allocates could change the
    // number.
    const std::size_t values = EngineValues();
    const auto second = InternalArray(array);
    EXPECT_EQ(first.handle, second.handle);
    EXPECT_EQ(EngineValues(), values) << "no second engine Array";
    array.SetIndex(0, 5);
    EXPECT_EQ(EngineElements(first), (std::vector<std::int64_t>{5, 2}));
}

TEST_F(ArrayHandOver, EngineBackedArrayIsHandedOverAsItself) {
    Contains<std::int64_t> engine_backed = gd::Array::NewEngineArray<std::int64_t>({8});
    const auto held = InternalArray(engine_backed);
    // For an engine-backed array the state holds the handle itself, sentinal first and revision
    // second, so the hand-over must return exactly that pair.
    EXPECT_EQ(held.handle.sentinal, engine_backed.state()[0]);
    EXPECT_EQ(held.handle.revision, engine_backed.state()[1]);
    // Its untyped face lives in the same engine Array, the path variant conversions take.
    const auto untyped = InternalArray(engine_backed.Any());
    EXPECT_EQ(untyped.handle, held.handle);
}

TEST_F(ArrayHandOver, ReadOnlyMarkCrossesWithTheElements) {
    Contains<std::int64_t> array = gd::Array::New<std::int64_t>({1});
    array.MakeReadOnly();
    // The returned holder is dropped at once; the array has to keep the engine Array alive for the
    // reads below.
    InternalArray(array);
    EXPECT_TRUE(array.IsReadOnly());
    // The mark has to be carried over with the elements, or the array would become writable by
    // being handed over.
    EXPECT_EQ(AbortOf([&] { array.SetIndex(0, 2); }), "array is read-only");
    EXPECT_EQ(array.Index(0), 1);
}

TEST_F(ArrayHandOver, UntypedViewOfATypedStoreCrossesConvertedAndOnlyOnce) {
    Contains<gd::Vector3> typed = gd::Array::New<gd::Vector3>({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    Contains<gd::Any> untyped = typed.Any();
    const auto held = InternalArray(untyped);
    // Handing over the untyped view moves the typed store underneath it, so the typed array is now
    // engine-backed too.
    EXPECT_EQ(typed.proxy()->Contiguous(), nullptr);
    EXPECT_EQ(typed.Len(), 3);
    EXPECT_EQ(typed.Index(2).Z, 9.0F);
    typed.SetIndex(0, {0, 0, 1});
    // Opens a second typed array on the raw handle. The write above went through the original, so
    // seeing Z change from 3 to 1 proves that both reach one engine Array.
    const Contains<gd::Vector3> engine_side =
        gd::Array::ArrayFromEngine<gd::Vector3>(gd::gdextension::Array{held.Raw()[0]});
    EXPECT_EQ(engine_side.Index(0).Z, 1.0F);
    // Handing the same view over again finds the engine Array it already lives in.
    EXPECT_EQ(InternalArray(untyped).handle, held.handle);
    EXPECT_EQ(InternalArray(typed).handle.sentinal, held.handle.sentinal);
}

// A hand-over needs storage of the array's own kind. An integer view over a local untyped store is
// refused, and so is a packed array built over an ordinary engine Array.
TEST_F(ArrayHandOver, StorageOfAnotherKindIsRefused) {
    Contains<gd::Any> local = gd::Array::New<gd::Any>({gd::Any::New(std::int64_t{1})});
    Contains<std::int64_t> viewed;
    viewed.SetAny(local);
    EXPECT_EQ(AbortOf([&] { InternalArray(viewed); }), "array is already proxied");
    // An engine Array is no packed array.
    gd::Packed::Array<std::int64_t> packed(gd::Array::NewEngineArray<std::int64_t>({1}));
    // Taken after the packed array is built, so the comparison covers the refused call alone.
    const std::size_t values = EngineValues();
    EXPECT_EQ(AbortOf([&] { gd::Packed::InternalPacked(packed); }), "array is already proxied");
    EXPECT_EQ(EngineValues(), values) << "nothing allocated";
}

TEST_F(ArrayHandOver, FailedCopyLeavesTheLocalStoreAsItWas) {
    struct Opaque {
        int value = 0;
        bool operator==(const Opaque&) const = default;
    };
    // The element that cannot be converted sits between two that can, so the copy fails with part
    // of its work done.
    Contains<gd::Any> array = gd::Array::New<gd::Any>(
        {gd::Any::New(std::int64_t{1}), gd::Any::New(Opaque{3}), gd::Any::New(std::int64_t{2})});
    const std::string message = AbortOf([&] { InternalArray(array); });
    EXPECT_NE(message.find("unsupported type"), std::string::npos) << message;
    // Local storage may be given up only after every element has crossed, so a failed copy must
    // still find it in place.
    ASSERT_NE(array.proxy()->Contiguous(), nullptr) << "still local";
    EXPECT_EQ(array.Len(), 3);
    EXPECT_EQ(array.Index(2), gd::Any::New(std::int64_t{2}));
}

TEST_F(ArrayHandOver, HoldersKeepTheEngineArrayAcrossFramesAndTheLastOneReleasesIt) {
    const std::size_t before = EngineValues();
    // Optional, so that this holder can be ended in the middle of the test with reset.
    std::optional<Contains<std::int64_t>> array = gd::Array::New<std::int64_t>({1, 2, 3});
    {
        const auto held = InternalArray(*array);
        static_cast<void>(held);
    }
    // The holder returned by the hand-over is gone by now, so the array alone must keep the engine
    // Array alive.
    Sweep(5);
    EXPECT_EQ(array->Len(), 3);
    EXPECT_EQ(array->Index(2), 3);
    Contains<gd::Any> untyped = array->Any();
    // From here on the untyped view is the only holder, and it must still read the first element
    // after more sweeps.
    array.reset();
    Sweep(5);
    EXPECT_EQ(untyped.Index(0), gd::Any::New(std::int64_t{1}));
    EXPECT_GT(EngineValues(), before);
    // Assigning an empty array drops the last holder. The count must return to its starting value
    // right away, with no sweep in between.
    untyped = Contains<gd::Any>{};
    EXPECT_EQ(EngineValues(), before) << "the last holder destroyed the engine Array";
}

} // namespace
} // namespace containers_test
