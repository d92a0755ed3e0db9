// The plain list an array hands out, and the halving search.
#include "array/remote_storage.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace gd::Array;
using array_test::AllKinds;
using array_test::Kind;
using array_test::KindName;
using array_test::Make;
using Ints = std::vector<std::int32_t>;

// Checks when the list returned by an array's Slice shares the array's buffer and when it is a
// copy, then checks the insertion points found by BinarySearch. A writable local array shares its
// buffer until the store moves to another one; read-only and remote arrays give copies. Tests
// write through one side and read the other to tell the two apart, and ToVector turns a list into
// something comparable.
Ints ToVector(const List<std::int32_t>& list) {
    return Ints(list.begin(), list.end());
}

TEST(ContainsSlice, ArrayWithoutStorageGivesEmptyList) {
    Contains<std::int32_t> array;
    EXPECT_TRUE(array.Slice().empty());
}

TEST(ContainsSlice, LocalArraySharesItsBuffer) {
    auto array = New<std::int32_t>({1, 2, 3});
    List<std::int32_t> list = array.Slice();
    ASSERT_EQ(list.size(), 3u);
    list[0] = 10;
    EXPECT_EQ(array.Index(0), 10);
    array.SetIndex(1, 20);
    EXPECT_EQ(list[1], 20);
    // Shrinking and growing within the capacity keep the buffer.
    array.Resize(2);
    array.SetIndex(0, 11);
    EXPECT_EQ(list[0], 11);
}

TEST(ContainsSlice, ListKeepsOldElementsOnceTheStoreMovesOn) {
    auto array = New<std::int32_t>({1, 2, 3});
    List<std::int32_t> list = array.Slice();
    array.Resize(100); // beyond the capacity: a new buffer
    array.SetIndex(0, 99);
    // The list keeps the old buffer alive, so the 99 written to the new one does not reach it.
    EXPECT_EQ(ToVector(list), Ints({1, 2, 3}));
    EXPECT_FALSE(list.SharesWith(array.Slice()));

    auto handed = New<std::int32_t>({4, 5});
    List<std::int32_t> before = handed.Slice();
    auto remote = array_test::HandOver(handed);
    // This write goes to the remote storage. The earlier list still holds the local buffer with 4
    // 5, while a new Slice copies 40 5 from the remote side.
    handed.SetIndex(0, 40);
    EXPECT_EQ(ToVector(before), Ints({4, 5}));
    EXPECT_EQ(ToVector(handed.Slice()), Ints({40, 5}));
}

TEST(ContainsSlice, ReadOnlyArrayHandsOutACopy) {
    auto array = New<std::int32_t>({1, 2, 3});
    array.MakeReadOnly();
    List<std::int32_t> list = array.Slice();
    EXPECT_EQ(ToVector(list), Ints({1, 2, 3}));
    // A shared buffer would let this write get round the read-only mark, so the array must still
    // hold 1.
    list[0] = 100;
    EXPECT_EQ(array.Index(0), 1);
    EXPECT_FALSE(list.SharesWith(array.Slice()));
}

TEST(ContainsSlice, OtherStoragesAreCopiedInOrder) {
    auto array = array_test::Remote<std::int32_t>({5, 6, 7});
    auto* remote = static_cast<array_test::RemoteStorage<std::int32_t>*>(array.proxy().get());
    List<std::int32_t> list = array.Slice();
    EXPECT_EQ(ToVector(list), Ints({5, 6, 7}));
    // One read per element. The count is checked before the Index call below, which adds another.
    EXPECT_EQ(remote->reads, 3);
    list[0] = 0;
    EXPECT_EQ(array.Index(0), 5);
}

TEST(BinarySearch, BeforeAndAfterEqualElements) {
    // For 1 3 3 5, searching 3 gives 1 before the equal elements and 3 after them; absent values
    // give the same point both ways. The last case is unsorted: the middle element 1 is below 4,
    // so the search goes right and meets 4 at index 2, giving 2 or 3.
    const struct {
        Ints elements;
        std::int32_t value;
        std::int64_t before;
        std::int64_t after;
    } cases[] = {
        {{1, 3, 3, 5}, 3, 1, 3}, {{1, 3, 3, 5}, 0, 0, 0}, {{1, 3, 3, 5}, 6, 4, 4},
        {{7}, 7, 0, 1},          {{}, 7, 0, 0},           {{5, 1, 4}, 4, 2, 3},
    };
    for (Kind kind : AllKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(KindName(kind));
            auto array = Make<std::int32_t>(kind, c.elements);
            EXPECT_EQ(BinarySearch(array, c.value, true), c.before);
            EXPECT_EQ(BinarySearch(array, c.value, false), c.after);
        }
    }
    EXPECT_EQ(BinarySearch(Contains<std::int32_t>{}, 3, true), 0);
}

TEST(BinarySearch, ComparesInTheDocumentedOrderOncePerRound) {
    // One element means one round, so each search makes exactly one comparison: 7 < 9 moves past
    // the element to 1, and 5 < 7 stays at 0.
    auto array = array_test::Remote<std::int32_t>({7});
    std::vector<std::pair<std::int32_t, std::int32_t>> calls;
    const auto less = [&](std::int32_t a, std::int32_t b) {
        calls.emplace_back(a, b);
        return a < b;
    };
    EXPECT_EQ(array.BinarySearchFunc(less, 9, true), 1);
    EXPECT_EQ(array.BinarySearchFunc(less, 5, false), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(7, 9)); // (element, value) before
    EXPECT_EQ(calls[1], std::make_pair(5, 7)); // (value, element) after
}

TEST(BinarySearch, BytesOrderUnsigned) {
    // As signed bytes, 0x80 and 0xF0 would be -128 and -16 and sort below 0x10; unsigned they are
    // 128 and 240, so the list is in order.
    auto bytes = New<std::uint8_t>({0x10, 0x80, 0xF0});
    EXPECT_EQ(BinarySearch<std::uint8_t>(bytes, 0x80, true), 1);
    EXPECT_EQ(BinarySearch<std::uint8_t>(bytes, 0x80, false), 2);
}

} // namespace
