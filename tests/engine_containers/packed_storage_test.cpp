// Engine packed-array storage for all nine numeric kinds and for text: element and block copies,
// index and resize refusals, the library-side read-only mark, and hand-over.
#include "fixture.h"
#include "internal/gdextension/engine.h"
#include "variant/Packed/engine.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace containers_test {
namespace {

template <typename T>
std::vector<T> Three();
template <>
std::vector<std::uint8_t> Three() {
    return {1, 200, 255};
}
template <>
std::vector<std::int32_t> Three() {
    return {-5, 0, INT32_MAX};
}
template <>
std::vector<std::int64_t> Three() {
    return {INT64_MIN, 10, 20};
}
template <>
std::vector<float> Three() {
    return {0.25F, -3.5F, 1e30F};
}
template <>
std::vector<double> Three() {
    return {0.1, -2.0, 1e300};
}
template <>
std::vector<gd::Vector2> Three() {
    return {{1, 2}, {3, 4}, {5, 6}};
}
template <>
std::vector<gd::Vector3> Three() {
    return {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
}
template <>
std::vector<gd::Vector4> Three() {
    return {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
}
template <>
std::vector<gd::Color> Three() {
    return {{0.1F, 0.2F, 0.3F, 1}, {1, 0, 0, 0.5F}, {0, 0, 1, 0}};
}

template <typename T>
bool Same(const T& a, const T& b) {
    return gd::Packed::detail::Equal(a, b);
}

template <typename T>
std::vector<T> Elements(const gd::Packed::Array<T>& array) {
    std::vector<T> out;
    for (std::int64_t i = 0; i < array.Len(); ++i) {
        out.push_back(array.Index(i));
    }
    return out;
}

template <typename T>
class PackedStorage : public EngineTest {};
using Kinds = testing::Types<std::uint8_t, std::int32_t, std::int64_t, float, double, gd::Vector2,
                             gd::Vector3, gd::Vector4, gd::Color>;
TYPED_TEST_SUITE(PackedStorage, Kinds);

TYPED_TEST(PackedStorage, ElementsAndBlocksCrossUnchanged) {
    const std::vector<TypeParam> values = Three<TypeParam>();
    gd::Packed::Array<TypeParam> array = gd::Packed::NewEnginePacked<TypeParam>(values);
    ASSERT_EQ(array.Len(), 3);
    const gd::Array::List<TypeParam> block = array.AsContains().Slice();
    ASSERT_EQ(block.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(Same(array.Index(static_cast<std::int64_t>(i)), values[i])) << i;
        EXPECT_TRUE(Same(block[i], values[i])) << i;
    }
    // The block is the caller's own copy.
    array.SetIndex(0, values[2]);
    EXPECT_TRUE(Same(block[0], values[0]));
    EXPECT_TRUE(Same(array.Index(0), values[2]));
    array.Resize(5);
    EXPECT_EQ(array.Len(), 5);
    EXPECT_TRUE(Same(array.Index(4), TypeParam{}));
    array.Resize(0);
    EXPECT_EQ(array.AsContains().Slice().size(), 0u);
}

TYPED_TEST(PackedStorage, IndexesAndLengthsOutsideTheArrayAreRefused) {
    gd::Packed::Array<TypeParam> array = gd::Packed::NewEnginePacked<TypeParam>(Three<TypeParam>());
    gd::Packed::Array<TypeParam> empty = gd::Packed::NewEnginePacked<TypeParam>({});
    for (const std::int64_t index : {std::int64_t{-1}, std::int64_t{3}, INT64_MAX}) {
        EXPECT_EQ(AbortOf([&] { array.Index(index); }), "index out of range") << index;
        EXPECT_EQ(AbortOf([&] { array.SetIndex(index, TypeParam{}); }), "index out of range")
            << index;
    }
    EXPECT_EQ(AbortOf([&] { empty.Index(0); }), "index out of range");
    EXPECT_EQ(AbortOf([&] { array.Resize(-2); }), "negative array length");
    EXPECT_EQ(array.Len(), 3);
    EXPECT_EQ(AbortOf([&] { array.AsContains().Any(); }),
              "cannot convert packed array to any array! NOT IMPLEMENTED");
}

TYPED_TEST(PackedStorage, HandOverCopiesOnceAndKeepsTheReadOnlyMark) {
    const std::vector<TypeParam> values = Three<TypeParam>();
    gd::Packed::Array<TypeParam> array = gd::Packed::New<TypeParam>(values);
    array.MakeReadOnly();
    const auto held = gd::Packed::InternalPacked(array);
    EXPECT_EQ(array.proxy()->Contiguous(), nullptr);
    EXPECT_TRUE(array.IsReadOnly());
    EXPECT_EQ(AbortOf([&] { array.SetIndex(0, values[1]); }), "array is read-only");
    EXPECT_EQ(AbortOf([&] { array.Resize(1); }), "array is read-only");
    EXPECT_TRUE(Same(array.Index(1), values[1]));
    const auto again = gd::Packed::InternalPacked(array);
    EXPECT_EQ(again.handle, held.handle);
    // The engine value itself: a new array over it shares the elements, not the library mark.
    gd::Packed::Array<TypeParam> engine_side =
        gd::Packed::PackedFromEngine<TypeParam>(gd::Packed::engine::RawOf(held.Raw()));
    EXPECT_FALSE(engine_side.IsReadOnly());
    const std::vector<TypeParam> read = Elements(engine_side);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_TRUE(Same(read[2], values[2]));
}

using PackedStorageBlock = EngineTest;

// The engine's writable storage of a PackedInt32Array, asked for through a counting stand-in of
// the engine's interface function.
int int32_storage_lookups = 0;
gd::gdextension::function::packed_int32_array_operator_index int32_storage = nullptr;
std::int32_t* CountedInt32Storage(gd::gdextension::TypePtr array, gd::gdextension::Int index) {
    ++int32_storage_lookups;
    return int32_storage(array, index);
}

TEST_F(PackedStorageBlock, HandOverWritesTheLocalElementsInOneBlock) {
    std::vector<std::int32_t> values(4096);
    for (std::size_t index = 0; index < values.size(); ++index) {
        values[index] = static_cast<std::int32_t>(index * 7) - 1000;
    }
    gd::Packed::Array<std::int32_t> array = gd::Packed::New<std::int32_t>(values);
    auto& engine = gd::gdextension::engine;
    int32_storage = engine.packed_int32_array_operator_index;
    int32_storage_lookups = 0;
    engine.packed_int32_array_operator_index = &CountedInt32Storage;
    const auto held = gd::Packed::InternalPacked(array);
    engine.packed_int32_array_operator_index = int32_storage;
    EXPECT_EQ(int32_storage_lookups, 1) << "one block, not one write per element";
    const gd::Packed::Array<std::int32_t> engine_side =
        gd::Packed::PackedFromEngine<std::int32_t>(gd::Packed::engine::RawOf(held.Raw()));
    EXPECT_EQ(Elements(engine_side), values);
}

int byte_storage_lookups = 0;
gd::gdextension::function::packed_byte_array_operator_index byte_storage = nullptr;
std::uint8_t* CountedByteStorage(gd::gdextension::TypePtr array, gd::gdextension::Int index) {
    ++byte_storage_lookups;
    return byte_storage(array, index);
}

// The elements read out in one block.
std::vector<std::uint8_t> Block(const gd::Packed::Array<std::uint8_t>& array) {
    const gd::Array::List<std::uint8_t> block = array.AsContains().Slice();
    return {block.begin(), block.end()};
}

// Counts the look-ups of a PackedByteArray's writable storage while it lives.
class CountingByteStorage {
public:
    CountingByteStorage() {
        auto& engine = gd::gdextension::engine;
        byte_storage = engine.packed_byte_array_operator_index;
        byte_storage_lookups = 0;
        engine.packed_byte_array_operator_index = &CountedByteStorage;
    }
    ~CountingByteStorage() {
        gd::gdextension::engine.packed_byte_array_operator_index = byte_storage;
    }
    CountingByteStorage(const CountingByteStorage&) = delete;
    CountingByteStorage& operator=(const CountingByteStorage&) = delete;
};

TEST_F(PackedStorageBlock, AMebibyteOfBytesReachesTheEngineInOneBlock) {
    std::vector<std::uint8_t> values(std::size_t{1} << 20);
    for (std::size_t index = 0; index < values.size(); ++index) {
        values[index] = static_cast<std::uint8_t>(index * 31 + (index >> 9));
    }
    gd::Packed::Array<std::uint8_t> made;
    {
        const CountingByteStorage counting;
        made = gd::Packed::NewEnginePacked<std::uint8_t>(values);
        EXPECT_EQ(byte_storage_lookups, 1) << "new engine bytes: one block, not one per byte";
    }
    EXPECT_EQ(Block(made), values);
    const gd::Packed::Bytes local(gd::Packed::New<std::uint8_t>(values));
    {
        const CountingByteStorage counting;
        const auto held = gd::Packed::InternalPacked(local);
        EXPECT_EQ(byte_storage_lookups, 1) << "handed-over bytes: one block, not one per byte";
        const gd::Packed::Bytes engine_side =
            gd::Packed::BytesFromEngine(gd::Packed::engine::RawOf(held.Raw()));
        EXPECT_EQ(Block(engine_side.AsArray()), values);
    }
    // An empty array asks nothing of the storage.
    const CountingByteStorage counting;
    EXPECT_EQ(gd::Packed::NewEnginePacked<std::uint8_t>({}).Len(), 0);
    EXPECT_EQ(byte_storage_lookups, 0);
}

class PackedStrings : public EngineTest {};

TEST_F(PackedStrings, TextsCrossAndReplacedOnesAreReleased) {
    const std::string_view texts[] = {"a", "", "ünïcode"};
    gd::Packed::Strings strings = gd::Packed::NewEngineStrings(texts);
    ASSERT_EQ(strings.Len(), 3);
    EXPECT_EQ(strings.Plain(), (std::vector<std::string>{"a", "", "ünïcode"}));
    gd::String::Unicode replacement = gd::String::FromCopy("b");
    strings.SetIndex(0, replacement);
    replacement = gd::String::Unicode{};
    EXPECT_EQ(strings.Index(0).String(), "b");
    EXPECT_EQ(AbortOf([&] { strings.Index(3); }), "index out of range");
    EXPECT_EQ(AbortOf([&] { strings.SetIndex(-1, gd::String::FromCopy("x")); }),
              "index out of range");
    strings.Resize(1);
    EXPECT_EQ(strings.Plain(), (std::vector<std::string>{"b"}));
}

TEST_F(PackedStrings, EngineTextIsStoredAsACopyOfItsString) {
    gd::Packed::Strings source =
        gd::Packed::NewEngineStrings(std::vector<std::string_view>{"kept"});
    const gd::String::Unicode engine_text = source.Index(0);
    gd::Packed::Strings target = gd::Packed::NewEngineStrings(std::vector<std::string_view>{""});
    target.SetIndex(0, engine_text);
    source.SetIndex(0, gd::String::FromCopy("changed"));
    EXPECT_EQ(target.Index(0).String(), "kept");
}

TEST_F(PackedStrings, EachReadIsItsOwnEngineString) {
    gd::Packed::Strings strings = gd::Packed::NewEngineStrings(std::vector<std::string_view>{"t"});
    const gd::String::Unicode first = strings.Index(0);
    const gd::String::Unicode second = strings.Index(0);
    EXPECT_NE(first.state, second.state);
    EXPECT_EQ(first.String(), "t");
    EXPECT_EQ(second.String(), "t");
}

TEST_F(PackedStrings, TextWrittenFromAnotherThreadIsNotLost) {
    gd::Packed::Strings strings = gd::Packed::NewEngineStrings(std::vector<std::string_view>{""});
    std::string failure;
    std::thread writer([&] {
        failure = AbortOf([&] { strings.SetIndex(0, gd::String::FromCopy("from a worker")); });
    });
    writer.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(strings.Index(0).String(), "from a worker");
}

TEST_F(PackedStrings, LocalTextsHandOverWithTheirMark) {
    gd::Packed::Strings strings = gd::Packed::MakeStrings({"x", "y"});
    strings.MakeReadOnly();
    const auto held = gd::Packed::InternalPackedStrings(strings);
    EXPECT_TRUE(strings.IsReadOnly());
    EXPECT_EQ(strings.Plain(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(gd::Packed::InternalPackedStrings(strings).handle, held.handle);
    gd::Packed::Strings engine_side =
        gd::Packed::StringsFromEngine(gd::Packed::engine::RawOf(held.Raw()));
    EXPECT_EQ(engine_side.Plain(), (std::vector<std::string>{"x", "y"}));
}

} // namespace
} // namespace containers_test
