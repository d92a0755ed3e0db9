// Packed arrays of numbers and vectors: forwarding, searches by element equality, raw bytes.
#include "array/remote_storage.h"
#include "variant/Packed/Packed.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace packed_array_cases {
namespace {

using array_test::AbortMessage;
using array_test::AllKinds;
using array_test::Kind;
using array_test::KindName;
using gd::Packed::Array;
using Bytes8 = std::vector<std::uint8_t>;

template <typename T>
Array<T> MakePacked(Kind kind, std::vector<T> elements) {
    return Array<T>(array_test::Make<T>(kind, std::move(elements)));
}

template <typename T>
std::vector<T> Elements(const Array<T>& array) {
    std::vector<T> out;
    array.Values([&](const T& value) {
        out.push_back(value);
        return true;
    });
    return out;
}

Bytes8 Plain(const gd::Packed::Bytes& bytes) {
    Bytes8 out;
    for (std::int64_t i = 0; i < bytes.Len(); ++i) {
        out.push_back(bytes.Index(i));
    }
    return out;
}

TEST(PackedArray, ZeroValueHasNoStorageAndRefusesIndices) {
    Array<std::int32_t> zero;
    EXPECT_EQ(zero.Len(), 0);
    EXPECT_TRUE(zero.IsEmpty());
    EXPECT_EQ(zero.Find(1), -1);
    EXPECT_EQ(zero.FindLast(1), -1);
    EXPECT_EQ(zero.Count(1), 0);
    EXPECT_FALSE(zero.Has(1));
    EXPECT_FALSE(zero.Erase(1));
    zero.Fill(3);
    zero.Reverse();
    zero.Clear();
    EXPECT_FALSE(zero.HasStorage());
    EXPECT_FALSE(zero.Slice(0, 10).HasStorage());
    EXPECT_TRUE(zero.Duplicate().HasStorage());
    EXPECT_FALSE(zero.Bytes().HasStorage());
    int visits = 0;
    zero.Values([&](std::int32_t) { return ++visits, true; });
    zero.Iter()([&](std::int64_t, std::int32_t) { return ++visits, true; });
    EXPECT_EQ(visits, 0);
    EXPECT_EQ(AbortMessage([&] { (void)zero.Index(0); }), "index out of range");
    EXPECT_EQ(AbortMessage([&] { zero.SetIndex(0, 1); }), "index out of range");
    EXPECT_FALSE(zero.HasStorage());
}

TEST(PackedArray, AppendInstallsStorageOnlyInItsValue) {
    Array<std::int32_t> array;
    const Array<std::int32_t> before = array;
    array.Append(4);
    EXPECT_EQ(array.Len(), 1);
    EXPECT_EQ(before.Len(), 0);
    EXPECT_FALSE(before.HasStorage());
    const Array<std::int32_t> after = array;
    array.SetIndex(0, 9);
    EXPECT_EQ(after.Index(0), 9); // copies share the storage
}

TEST(PackedArray, EraseRemovesOnlyTheFirstEqualElement) {
    const struct {
        std::vector<std::int32_t> start;
        std::int32_t value;
        bool erased;
        std::vector<std::int32_t> left;
    } cases[] = {
        {{5, 7, 5}, 5, true, {7, 5}},
        {{5, 7, 5}, 9, false, {5, 7, 5}},
        {{7}, 7, true, {}},
        {{1, 2, 3}, 3, true, {1, 2}},
    };
    for (Kind kind : AllKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + " erase " + std::to_string(c.value));
            auto array = MakePacked<std::int32_t>(kind, c.start);
            EXPECT_EQ(array.Erase(c.value), c.erased);
            EXPECT_EQ(Elements(array), c.left);
        }
    }
}

TEST(PackedArray, FloatSearchesFollowIeeeEquality) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        auto array = MakePacked<float>(kind, {nan, 0.0f, 2.0f});
        EXPECT_EQ(array.Find(nan), -1);
        EXPECT_FALSE(array.Has(nan));
        EXPECT_FALSE(array.Erase(nan));
        EXPECT_EQ(array.Len(), 3);
        EXPECT_EQ(array.Find(-0.0f), 1);
        EXPECT_EQ(array.Count(2.0f), 1);
    }
}

TEST(PackedArray, VectorSearchesCompareEveryComponent) {
    using gd::Vector3;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        auto array = MakePacked<Vector3>(kind, {{1, 2, 3}, {1, 2, 4}, {nan, 0, 0}, {1, 2, 4}});
        EXPECT_EQ(array.Find({1, 2, 4}), 1);
        EXPECT_EQ(array.FindLast({1, 2, 4}), 3);
        EXPECT_EQ(array.Count({1, 2, 4}), 2);
        EXPECT_EQ(array.Find({nan, 0, 0}), -1);
        EXPECT_EQ(array.Find({1, 2, 3}), 0);
        EXPECT_TRUE(array.Erase({1, 2, 4}));
        EXPECT_EQ(array.Len(), 3);
        EXPECT_TRUE(std::isnan(array.Index(1).X)); // the NaN element moved up one place
    }
}

TEST(PackedArray, ValuesSeesChangesAndStopsWhenAsked) {
    auto array = gd::Packed::New<std::int32_t>({1, 2, 3});
    std::vector<std::int32_t> seen;
    array.Values([&](std::int32_t value) {
        seen.push_back(value);
        if (value == 1) {
            array.Append(4); // the length is read again, so 4 is seen
        }
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2, 3, 4}));
    int calls = 0;
    array.Values([&](std::int32_t) { return ++calls, false; });
    EXPECT_EQ(calls, 1);
}

TEST(PackedArray, ForwardedOperationsActOnSharedStorage) {
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        auto array = MakePacked<std::int64_t>(kind, {3, 1, 2});
        const auto copy = array;
        array.Insert(-1, 9); // before the last element
        EXPECT_EQ(Elements(copy), (std::vector<std::int64_t>{3, 1, 9, 2}));
        copy.RemoveAt(0);
        copy.Reverse();
        EXPECT_EQ(Elements(array), (std::vector<std::int64_t>{2, 9, 1}));
        auto slice = array.Slice(1, 3);
        slice.SetIndex(0, 0);
        EXPECT_EQ(Elements(array), (std::vector<std::int64_t>{2, 9, 1}));
        EXPECT_EQ(Elements(slice), (std::vector<std::int64_t>{0, 1}));
        auto duplicate = array.Duplicate();
        duplicate.Fill(5);
        EXPECT_EQ(array.Index(0), 2);
        array.AppendArray(array);
        EXPECT_EQ(Elements(array), (std::vector<std::int64_t>{2, 9, 1, 2, 9, 1}));
        EXPECT_EQ(AbortMessage([&] { (void)array.Index(6); }), "index out of range");
        EXPECT_EQ(AbortMessage([&] { copy.RemoveAt(6); }), "index out of range");
        array.Clear();
        EXPECT_EQ(copy.Len(), 0);
    }
}

TEST(PackedArray, ReadOnlyRefusesEveryChangeOfLength) {
    auto array = gd::Packed::New<std::int32_t>({1, 2});
    array.MakeReadOnly();
    EXPECT_TRUE(array.IsReadOnly());
    EXPECT_EQ(AbortMessage([&] { array.Resize(5); }), "array is read-only");
    EXPECT_EQ(AbortMessage([&] { array.Append(3); }), "array is read-only");
    EXPECT_EQ(AbortMessage([&] { array.Clear(); }), "array is read-only");
    EXPECT_EQ(AbortMessage([&] { (void)array.Erase(1); }), "array is read-only");
    EXPECT_EQ(Elements(array), (std::vector<std::int32_t>{1, 2}));
}

TEST(PackedArray, HandedOverMidwayKeepsElementsAndReadOnlyMark) {
    auto array = gd::Packed::New<std::int32_t>({4, 5});
    const auto copy = array;
    array.MakeReadOnly();
    array_test::HandOver(array.AsContains());
    EXPECT_FALSE(copy.proxy()->Contiguous());
    EXPECT_TRUE(copy.IsReadOnly());
    EXPECT_EQ(Elements(copy), (std::vector<std::int32_t>{4, 5}));
    EXPECT_EQ(AbortMessage([&] { array.Append(6); }), "array is read-only");
    EXPECT_EQ(copy.Bytes().DecodeInt32(4), 5);
}

TEST(PackedArray, BytesAreLittleEndianInMemoryOrder) {
    EXPECT_EQ(Plain(gd::Packed::New<std::int32_t>({1, -2}).Bytes()),
              (Bytes8{0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Plain(gd::Packed::New<gd::Vector3>({{1, 2, 3}}).Bytes()),
              (Bytes8{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40}));
    EXPECT_EQ(Plain(gd::Packed::New<double>({1.0}).Bytes()),
              (Bytes8{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(Plain(gd::Packed::New<std::int64_t>({-1}).Bytes()), Bytes8(8, 0xFF));
    EXPECT_EQ(Plain(gd::Packed::New<gd::Color>({{0, 0, 0, 1}}).Bytes()),
              (Bytes8{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(Plain(gd::Packed::New<gd::Vector2>({{2, 1}}).Bytes()),
              (Bytes8{0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0x3F}));

    auto emptied = gd::Packed::New<std::int32_t>({1});
    emptied.Clear();
    EXPECT_FALSE(emptied.Bytes().HasStorage());

    // Every storage gives the same bytes, and the result shares nothing with the source.
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        auto source = MakePacked<std::int32_t>(kind, {1, -2});
        auto bytes = source.Bytes();
        EXPECT_EQ(Plain(bytes), (Bytes8{0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}));
        bytes.SetIndex(0, 7);
        EXPECT_EQ(source.Index(0), 1);
        EXPECT_EQ(bytes.DecodeInt32(4), -2);
    }
}

} // namespace
} // namespace packed_array_cases
