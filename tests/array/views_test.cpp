// Typed and untyped views: one store reached as T and as variants, conversions reported.
#include "array/remote_storage.h"
#include "variant/Vector2/Vector2.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace gd::Array;
using array_test::AbortMessage;
using array_test::Elements;
using Ints = std::vector<std::int32_t>;

// Checks that typed and untyped arrays made from one another with Any and SetAny reach the same
// store: writes, resizes and the read-only mark on one side must appear on the other. Elements
// cross as variants, so the tests also fix which conversions succeed and which abort, and that the
// state word travels with the view. The last test moves the shared store to untyped storage
// underneath existing views. StartsWith compares only the beginning of a message, for cases where
// its ending is not under test.
bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(AnyView, UntypedFaceOfALocalStore) {
    auto typed = New<std::int32_t>({5, 6, 7});
    Contains<gd::Any> untyped = typed.Any();
    EXPECT_EQ(untyped.Len(), 3);
    EXPECT_EQ(untyped.state(), State{});
    EXPECT_EQ(untyped.Index(1).TryGet<std::int32_t>(), std::optional<std::int32_t>(6));
    EXPECT_EQ(AbortMessage([&] { (void)untyped.Index(4); }), "index out of range");

    untyped.SetIndex(0, gd::Any::New(std::int32_t{9}));
    EXPECT_EQ(typed.Index(0), 9);
    // The value 9 would fit, but a write needs the exact element type: an int64 variant is refused
    // by an int32 array.
    const std::string mismatch =
        AbortMessage([&] { untyped.SetIndex(0, gd::Any::New(std::int64_t{9})); });
    EXPECT_EQ(mismatch, "array element type mismatch: variant holds int64, the array holds int32");
    EXPECT_EQ(AbortMessage([&] { untyped.SetIndex(0, gd::Any{}); }),
              "array element type mismatch: variant holds nothing, the array holds int32");
    // The first write stays and both refused ones leave no trace.
    EXPECT_EQ(Elements(typed), Ints({9, 6, 7}));

    // Two calls give two views over the same elements.
    Contains<gd::Any> second = typed.Any();
    // The proxies differ although the elements are shared, so comparing proxies does not tell
    // whether two arrays reach one store.
    EXPECT_NE(second.proxy(), untyped.proxy());
    second.SetIndex(2, gd::Any::New(std::int32_t{70}));
    EXPECT_EQ(untyped.Index(2).TryGet<std::int32_t>(), std::optional<std::int32_t>(70));
}

TEST(TypedView, SameTypeSharesTheStore) {
    auto first = New<std::int32_t>({5, 6, 7});
    Contains<std::int32_t> second;
    second.SetAny(first.Any());
    EXPECT_EQ(Elements(second), Ints({5, 6, 7}));
    second.SetIndex(2, 8);
    EXPECT_EQ(first.Index(2), 8);
    // Length belongs to the store, so a resize on either array is seen by the other.
    second.Resize(4);
    EXPECT_EQ(first.Len(), 4);
    first.Resize(5);
    EXPECT_EQ(second.Len(), 5);

    // Back to untyped and typed again adds no layer.
    Contains<gd::Any> again = second.Any();
    EXPECT_EQ(again.state(), State{});
    Contains<std::int32_t> third;
    third.SetAny(again);
    // The chain is followed inwards: the typed view holds an untyped one, and that must hold the
    // first array's store itself. A round trip that stacked views would end at another view here.
    auto* view = dynamic_cast<TypedView<std::int32_t>*>(third.proxy().get());
    ASSERT_NE(view, nullptr);
    auto* any_view = dynamic_cast<AnyView*>(view->Untyped().get());
    ASSERT_NE(any_view, nullptr);
    EXPECT_EQ(
        any_view->Store().get(),
        static_cast<UntypedFace*>(dynamic_cast<LocalFirst<std::int32_t>*>(first.proxy().get())));
}

TEST(TypedView, FailedConversionsAreReported) {
    // Chosen for the byte view below: 5 fits in a uint8, 300 is above 255 and -1 is below 0.
    auto numbers = New<std::int32_t>({5, 300, -1});
    Contains<double> as_double;
    as_double.SetAny(numbers.Any());
    // Reading an int32 as a double is refused even for a small whole number. SetAny itself
    // succeeds; the mismatch shows only when an element is used.
    EXPECT_TRUE(StartsWith(AbortMessage([&] { (void)as_double.Index(0); }),
                           "variant conversion: variant is int32"));
    EXPECT_EQ(AbortMessage([&] { as_double.SetIndex(0, 1.0); }),
              "array element type mismatch: variant holds float64, the array holds int32");

    Contains<gd::Vector2> as_vector;
    as_vector.SetAny(numbers.Any());
    EXPECT_TRUE(StartsWith(AbortMessage([&] { (void)as_vector.Index(1); }),
                           "variant conversion: variant is int32"));

    Contains<std::uint8_t> as_byte;
    as_byte.SetAny(numbers.Any());
    // Between integer types a read converts when the value fits, checked for each element, so one
    // view can read index 0 and abort on 1 and 2.
    EXPECT_EQ(as_byte.Index(0), 5);
    EXPECT_EQ(AbortMessage([&] { (void)as_byte.Index(1); }),
              "variant conversion: variant is int32 out of the range of uint8");
    EXPECT_EQ(AbortMessage([&] { (void)as_byte.Index(2); }),
              "variant conversion: variant is int32 out of the range of uint8");

    Contains<std::int64_t> as_wide;
    as_wide.SetAny(numbers.Any());
    // Each int32 fits in an int64, so widening reads succeed.
    EXPECT_EQ(as_wide.Index(1), 300);
    EXPECT_EQ(Elements(numbers), Ints({5, 300, -1}));
}

// A view of text values over plain strings reads each as that kind of text; anything else is
// reported as before.
TEST(TypedView, TextValuesReadPlainText) {
    // A short text, one longer than the small-string buffers of common standard libraries, and a
    // number that must not turn into text.
    auto plain = New<gd::Any>({gd::Any::New("tower"), gd::Any::New(std::string(30, 'c')),
                               gd::Any::New(std::int32_t{4})});
    Contains<gd::String::Unicode> texts;
    texts.SetAny(plain);
    EXPECT_EQ(texts.Index(0).String(), "tower");
    EXPECT_EQ(texts.Index(1).String(), std::string(30, 'c'));
    Contains<gd::String::Name> names;
    names.SetAny(plain);
    EXPECT_EQ(names.Index(0).String(), "tower");
    EXPECT_TRUE(StartsWith(AbortMessage([&] { (void)texts.Index(2); }),
                           "variant conversion: variant is int32"));
}

TEST(TypedView, ReadOnlyThroughTheUntypedFace) {
    auto typed = New<std::int32_t>({1, 2});
    Contains<gd::Any> untyped = typed.Any();
    untyped.MakeReadOnly();
    // The mark set on the untyped side lands on the shared store, so both arrays then refuse
    // changes.
    EXPECT_TRUE(typed.IsReadOnly());
    EXPECT_EQ(AbortMessage([&] { typed.SetIndex(0, 5); }), "array is read-only");
    EXPECT_EQ(AbortMessage([&] { untyped.Resize(3); }), "array is read-only");
    EXPECT_EQ(typed.Len(), 2);
}

TEST(TypedView, VariantStoreGivesElementsBackUnchanged) {
    auto variants = New<gd::Any>({gd::Any::New(std::int32_t{1}), gd::Any::New(std::string("x"))});
    Contains<gd::Any> view;
    view.SetAny(variants.Any());
    // Variant elements come back as they are, not wrapped in a second variant.
    EXPECT_EQ(view.Index(0), gd::Any::New(std::int32_t{1}));
    EXPECT_EQ(view.Index(1), gd::Any::New(std::string("x")));
    // A variant array has no fixed element type, so a float may replace the int32, unlike in an
    // int32 array.
    view.SetIndex(0, gd::Any::New(2.5));
    EXPECT_EQ(variants.Index(0), gd::Any::New(2.5));
}

TEST(TypedView, ForwardsTheStateWordToEngineLikeStorage) {
    auto remote = array_test::Remote<std::int32_t>({1, 2, 3});
    Contains<std::int64_t> wide;
    wide.SetAny(remote.Any());
    // SetAny takes over the state word along with the storage; with another word, the calls below
    // would each record a failure in RemoteStorage.
    EXPECT_EQ(wide.state(), array_test::RemoteState);
    EXPECT_EQ(wide.Len(), 3);
    EXPECT_EQ(wide.Index(2), 3);
    // Needs no element conversion, so an int64 view can resize int32 storage.
    wide.Resize(4);
    EXPECT_EQ(remote.Len(), 4);
    EXPECT_EQ(AbortMessage([&] { (void)wide.Index(7); }), "index out of range");
    wide.MakeReadOnly();
    EXPECT_TRUE(remote.IsReadOnly());
}

TEST(TypedView, UntypedArrayWithoutStorageLeavesAnEmptyArray) {
    auto typed = New<std::int32_t>({1});
    // The previous element is dropped: an untyped array without storage clears the target instead
    // of leaving it alone.
    typed.SetAny(Contains<gd::Any>{});
    EXPECT_FALSE(typed.HasStorage());
    EXPECT_EQ(typed.Len(), 0);
    EXPECT_FALSE(Contains<std::int32_t>{}.Any().HasStorage());
}

TEST(AnyView, PassRepointsTheStoreOnce) {
    auto typed = New<std::int32_t>({5, 6});
    Contains<gd::Any> untyped = typed.Any();
    auto* view = dynamic_cast<AnyView*>(untyped.proxy().get());
    ASSERT_NE(view, nullptr);
    // The engine side: untyped storage already holding the elements as variants.
    auto engine = std::make_shared<array_test::RemoteStorage<gd::Any>>(
        std::vector<gd::Any>{gd::Any::New(std::int32_t{5}), gd::Any::New(std::int32_t{6})});
    // Both arrays reach their elements through the same store, so repointing it once moves them
    // both. The engine storage already holds the values, and the recorded word is the one it
    // expects.
    view->Pass(engine, array_test::RemoteState);
    EXPECT_EQ(typed.proxy()->Contiguous(), nullptr);
    // Arrives in the engine storage as an int32 variant, converted on the way.
    typed.SetIndex(0, 50);
    EXPECT_EQ(engine->elements[0], gd::Any::New(std::int32_t{50}));
    // Changed directly in the engine storage; both arrays must read 60, so neither may keep its
    // own copy.
    engine->elements[1] = gd::Any::New(std::int32_t{60});
    EXPECT_EQ(Elements(typed), Ints({50, 60}));
    EXPECT_EQ(untyped.Index(1), gd::Any::New(std::int32_t{60}));
    // The store can be repointed only once, even to the same target.
    EXPECT_EQ(AbortMessage([&] { view->Pass(engine, array_test::RemoteState); }),
              "array is already proxied");
}

} // namespace
