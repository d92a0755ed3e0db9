// Engine array storage: element round trips by type, index and read-only refusals, conversion
// failures, stale handles and the shared untyped face.
#include "fixture.h"
#include "variant/Array/engine.h"
#include "variant/Dictionary/engine.h"
#include "variant/Packed/engine.h"
#include "variant/String/String.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace containers_test {
namespace {

using gd::Array::Contains;
using gd::Array::NewEngineArray;

class ArrayStorage : public EngineTest {};

TEST_F(ArrayStorage, FreshArrayIsEmptyWritableAndItsOwn) {
    auto first = gd::Array::NewArrayProxy<std::int64_t>();
    auto second = gd::Array::NewArrayProxy<std::int64_t>();
    EXPECT_EQ(first.storage->Len(first.state), 0);
    EXPECT_FALSE(first.storage->IsReadOnly(first.state));
    EXPECT_NE(first.state, second.state);
    first.storage->Resize(first.state, 2);
    EXPECT_EQ(second.storage->Len(second.state), 0);
}

TEST_F(ArrayStorage, ResizedElementsReadAsZeroValues) {
    Contains<std::int64_t> numbers = NewEngineArray<std::int64_t>({});
    numbers.Resize(3);
    EXPECT_EQ(numbers.Len(), 3);
    EXPECT_EQ(numbers.Index(2), 0);
    Contains<gd::Vector3> vectors = NewEngineArray<gd::Vector3>({});
    vectors.Resize(1);
    EXPECT_EQ(vectors.Index(0).X, 0.0F);
    Contains<gd::String::Unicode> texts = NewEngineArray<gd::String::Unicode>({});
    texts.Resize(1);
    EXPECT_EQ(texts.Index(0).String(), "");
}

template <typename T>
struct Sample;
template <>
struct Sample<std::int64_t> {
    static std::vector<std::int64_t> Values() { return {7, -9, INT64_MAX}; }
    static bool Same(std::int64_t a, std::int64_t b) { return a == b; }
};
template <>
struct Sample<double> {
    static std::vector<double> Values() { return {0.5, -1e300, 3.0}; }
    static bool Same(double a, double b) { return a == b; }
};
template <>
struct Sample<gd::Vector3> {
    static std::vector<gd::Vector3> Values() { return {{1, 2, 3}, {-4, 5.5F, 0}, {0, 0, 9}}; }
    static bool Same(const gd::Vector3& a, const gd::Vector3& b) {
        return a.X == b.X && a.Y == b.Y && a.Z == b.Z;
    }
};
template <>
struct Sample<gd::String::Unicode> {
    static std::vector<gd::String::Unicode> Values() {
        return {gd::String::FromCopy("alpha"), gd::String::FromCopy(""),
                gd::String::FromCopy("Grüße")};
    }
    static bool Same(const gd::String::Unicode& a, const gd::String::Unicode& b) {
        return a.String() == b.String();
    }
};
template <>
struct Sample<gd::Any> {
    static std::vector<gd::Any> Values() {
        return {gd::Any::New(std::int64_t{5}), gd::Any::New(std::string("five")), gd::Any()};
    }
    static bool Same(const gd::Any& a, const gd::Any& b) { return a == b; }
};

template <typename T>
class ArrayRoundTrip : public ArrayStorage {};
using ElementTypes =
    testing::Types<std::int64_t, double, gd::Vector3, gd::String::Unicode, gd::Any>;
TYPED_TEST_SUITE(ArrayRoundTrip, ElementTypes);

TYPED_TEST(ArrayRoundTrip, StoredElementsReadBackInOrder) {
    const std::vector<TypeParam> values = Sample<TypeParam>::Values();
    Contains<TypeParam> array = NewEngineArray<TypeParam>(values);
    ASSERT_EQ(array.Len(), 3);
    for (std::int64_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(Sample<TypeParam>::Same(array.Index(i), values[i])) << i;
    }
    // Overwriting releases the element it replaces: the stand-in reports leaks at the end.
    array.SetIndex(0, values[2]);
    EXPECT_TRUE(Sample<TypeParam>::Same(array.Index(0), values[2]));
    // Copies of the value share the engine Array.
    Contains<TypeParam> copy = array;
    copy.SetIndex(1, values[0]);
    EXPECT_TRUE(Sample<TypeParam>::Same(array.Index(1), values[0]));
    copy.Resize(1);
    EXPECT_EQ(array.Len(), 1);
}

TEST_F(ArrayStorage, IndexOutsideTheArrayAbortsBeforeTheEngineIsTouched) {
    Contains<std::int64_t> three = NewEngineArray<std::int64_t>({1, 2, 3});
    Contains<std::int64_t> empty = NewEngineArray<std::int64_t>({});
    struct Case {
        Contains<std::int64_t>* array;
        std::int64_t index;
    };
    const Case cases[] = {{&three, -1},        {&three, 3}, {&three, 100},
                          {&three, INT64_MIN}, {&empty, 0}, {&empty, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(AbortOf([&] { c.array->Index(c.index); }), "index out of range") << c.index;
        EXPECT_EQ(AbortOf([&] { c.array->SetIndex(c.index, 9); }), "index out of range") << c.index;
    }
    EXPECT_EQ(AbortOf([&] { three.Resize(-1); }), "negative array length");
    EXPECT_EQ(three.Len(), 3);
    EXPECT_EQ(three.Index(2), 3);
}

TEST_F(ArrayStorage, ReadOnlyArrayRefusesWritesAndResizesThroughEveryFace) {
    Contains<std::int64_t> array = NewEngineArray<std::int64_t>({4, 5});
    Contains<gd::Any> untyped = array.Any();
    untyped.MakeReadOnly();
    EXPECT_TRUE(array.IsReadOnly());
    EXPECT_EQ(AbortOf([&] { array.SetIndex(0, 1); }), "array is read-only");
    EXPECT_EQ(AbortOf([&] { array.Resize(5); }), "array is read-only");
    EXPECT_EQ(AbortOf([&] { untyped.SetIndex(1, gd::Any::New(std::int64_t{1})); }),
              "array is read-only");
    EXPECT_EQ(array.Len(), 2);
    EXPECT_EQ(array.Index(0), 4);
    EXPECT_EQ(array.Index(1), 5);
}

TEST_F(ArrayStorage, TypedAndUntypedFacesShareTheEngineArray) {
    Contains<std::int64_t> typed = NewEngineArray<std::int64_t>({1, 2});
    Contains<gd::Any> untyped = typed.Any();
    EXPECT_EQ(untyped.state(), typed.state());
    untyped.SetIndex(0, gd::Any::New(std::int64_t{40}));
    EXPECT_EQ(typed.Index(0), 40);
    typed.SetIndex(1, 50);
    EXPECT_EQ(untyped.Index(1), gd::Any::New(std::int64_t{50}));
    untyped.Resize(3);
    EXPECT_EQ(typed.Len(), 3);
    // The untyped face of the untyped face is the same storage.
    EXPECT_EQ(untyped.Any().proxy(), untyped.proxy());
}

TEST_F(ArrayStorage, ElementThatDoesNotConvertAbortsAndLeavesTheRestReadable) {
    Contains<std::int64_t> typed = NewEngineArray<std::int64_t>({1, 2, 3});
    typed.Any().SetIndex(1, gd::Any::New(std::string("not a number")));
    const std::string message = AbortOf([&] { typed.Index(1); });
    EXPECT_EQ(message.rfind("could not convert variant to desired go type: ", 0), 0u) << message;
    EXPECT_NE(message.find("variant conversion"), std::string::npos) << message;
    EXPECT_EQ(typed.Index(0), 1);
    EXPECT_EQ(typed.Index(2), 3);
    EXPECT_EQ(typed.Len(), 3);
}

TEST_F(ArrayStorage, ReleasedEngineArrayAbortsEveryOperationButAny) {
    Contains<std::int64_t> typed = NewEngineArray<std::int64_t>({1});
    gd::pointers::ReleaseAll();
    Contains<gd::Any> untyped = typed.Any(); // no engine call, no check
    const std::string invalid(gd::pointers::kInvalidReference);
    EXPECT_EQ(AbortOf([&] { typed.Len(); }), invalid);
    EXPECT_EQ(AbortOf([&] { typed.Index(0); }), invalid);
    EXPECT_EQ(AbortOf([&] { untyped.Len(); }), invalid);
    // The stale check comes before the value is looked at.
    EXPECT_EQ(AbortOf([&] { untyped.SetIndex(0, gd::Any::New(std::vector<int>{1})); }), invalid);
    EXPECT_EQ(AbortOf([&] { typed.Resize(2); }), invalid);
}

TEST_F(ArrayStorage, ContainerElementsLiveInTheEngineAndShare) {
    Contains<gd::Any> inner = gd::Array::New<gd::Any>({gd::Any::New(std::int64_t{1})});
    auto map = gd::Dictionary::New<gd::Any, gd::Any>();
    map.SetIndex(gd::Any::New(std::string("k")), gd::Any::New(std::int64_t{2}));
    Contains<gd::Any> outer = NewEngineArray<gd::Any>({gd::Any::New(inner), gd::Any::New(map)});
    // Storing handed the local containers over; they now reach the engine values the outer
    // Array holds.
    auto inner_again = outer.Index(0).TryGet<Contains<gd::Any>>();
    ASSERT_TRUE(inner_again.has_value());
    inner.SetIndex(0, gd::Any::New(std::int64_t{11}));
    EXPECT_EQ(inner_again->Index(0), gd::Any::New(std::int64_t{11}));
    auto map_again = outer.Index(1).TryGet<gd::Dictionary::Map<gd::Any, gd::Any>>();
    ASSERT_TRUE(map_again.has_value());
    map.SetIndex(gd::Any::New(std::string("k")), gd::Any::New(std::int64_t{3}));
    EXPECT_EQ(map_again->Index(gd::Any::New(std::string("k"))), gd::Any::New(std::int64_t{3}));
}

TEST_F(ArrayStorage, ArrayAsReadsThePlainList) {
    Contains<std::int64_t> typed = NewEngineArray<std::int64_t>({3, 1, 4});
    const auto held = gd::Array::InternalArray(typed);
    EXPECT_EQ(gd::Array::ArrayAs<std::int64_t>(held), (std::vector<std::int64_t>{3, 1, 4}));
    typed.Resize(0);
    EXPECT_TRUE(gd::Array::ArrayAs<std::int64_t>(held).empty());
}

TEST_F(ArrayStorage, SliceConversionsBridgeThroughEngineVariants) {
    const std::vector<std::string> texts = {"alpha", "beta"};
    Contains<gd::String::Name> names =
        gd::Array::ArrayFromSlice<gd::String::Name, std::string>(texts);
    ASSERT_EQ(names.Len(), 2);
    EXPECT_EQ(names.Index(1).String(), "beta");

    const std::vector<std::vector<std::uint8_t>> lists = {{1, 2}, {}};
    Contains<gd::Packed::Bytes> bytes =
        gd::Array::ArrayFromSlice<gd::Packed::Bytes, std::vector<std::uint8_t>>(lists);
    ASSERT_EQ(bytes.Len(), 2);
    EXPECT_EQ(bytes.Index(0).Len(), 2);
    EXPECT_EQ(bytes.Index(0).Index(1), 2);
    EXPECT_EQ(bytes.Index(1).Len(), 0);

    Contains<gd::Any> empty = gd::Array::EngineArrayFromSlice<std::int64_t>({});
    EXPECT_TRUE(empty.HasStorage());
    EXPECT_EQ(empty.Len(), 0);
    const std::vector<std::int64_t> numbers = {4, 5};
    Contains<gd::Any> dynamic = gd::Array::EngineArrayFromSlice<std::int64_t>(numbers);
    EXPECT_EQ(dynamic.Index(1), gd::Any::New(std::int64_t{5}));
}

TEST_F(ArrayStorage, ReplacingAResultSlotDestroysTheArrayItHeld) {
    namespace engine = gd::Array::engine;
    gd::gdextension::Array slot;
    engine::Construct(gd::Type::Array, &slot);
    Contains<std::int64_t> made = NewEngineArray<std::int64_t>({1, 2});
    const auto held = gd::Array::InternalArray(made);
    gd::gdextension::Array handed;
    const std::uint64_t raw = held.Raw()[0];
    engine::CopyConstruct(gd::Type::Array, &handed, &raw);
    gd::Array::UnsafeReplaceArray(&slot, handed);
    EXPECT_EQ(gd::Array::ArrayFromEngine<std::int64_t>(slot).Index(1), 2);
    // The slot's first Array is gone (the stand-in reports leaks); the new one is the slot's.
    engine::Destroy(gd::Type::Array, &slot);
}

} // namespace
} // namespace containers_test
