// Free-standing algorithms, alike over local, remote and handed-over storage.
#include "array/remote_storage.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace gd::Array;
using namespace array_test::over_kinds;

// Checks slicing, removal, reversal, filling, clearing, searching, duplicating and sorting by
// holding each storage kind in AllKinds to the same expectations. Make builds an array of one
// kind, the algorithm runs on it, and Elements reads it back for comparison with a plain list.
// AbortMessage gives the text of a refusal, after which several tests also check that the array
// kept its elements. The cases outside the loops use an array without storage, which is a
// different state from an empty array that has one.
TEST(ArraySlice, BoundsCountFromTheEndAndClamp) {
    // A negative bound has the length added: over five elements -2..5 becomes 3..5 and gives {3,
    // 4}, while 0..-1 becomes 0..4. What is still outside is clamped, so -10 becomes 0 and 100
    // becomes 5. Bounds that cross, as in 3..1, give an empty result.
    const struct {
        std::int64_t from;
        std::int64_t upto;
        Ints expected;
    } cases[] = {
        {1, 3, {1, 2}},   {-2, 5, {3, 4}},         {0, -1, {0, 1, 2, 3}},
        {-10, 2, {0, 1}}, {2, 100, {2, 3, 4}},     {3, 1, {}},
        {5, 5, {}},       {0, 5, {0, 1, 2, 3, 4}},
    };
    for (Kind kind : AllKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + " " + std::to_string(c.from) + ".." +
                         std::to_string(c.upto));
            auto source = Make<std::int32_t>(kind, {0, 1, 2, 3, 4});
            // The source is read-only so that the checks below show the mark does not pass to the
            // slice.
            source.MakeReadOnly();
            auto result = Slice(source, c.from, c.upto);
            EXPECT_EQ(Elements(result), c.expected);
            // An empty slice comes back without storage, so the write below is tried only on a
            // slice that has an element 0.
            EXPECT_EQ(result.HasStorage(), !c.expected.empty());
            if (result.HasStorage()) {
                EXPECT_FALSE(result.IsReadOnly());
                result.SetIndex(0, 99); // a copy: the source stays as it was
                EXPECT_EQ(Elements(source), Ints({0, 1, 2, 3, 4}));
            }
        }
    }
}

// A negative position counts from the end: with three elements -1 is index 2 and -3 is index 0.
TEST(ArrayRemove, AcceptsMinusLengthToLengthMinusOne) {
    const struct {
        std::int64_t position;
        Ints expected;
    } cases[] = {{0, {2, 3}}, {2, {1, 2}}, {-1, {1, 2}}, {-3, {2, 3}}, {1, {1, 3}}};
    for (Kind kind : AllKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + " " + std::to_string(c.position));
            auto array = Make<std::int32_t>(kind, {1, 2, 3});
            Remove(array, c.position);
            EXPECT_EQ(Elements(array), c.expected);
        }
        // 3 and -4 are the nearest positions outside the range. Position 3, the length, is
        // accepted by Insert but names no element to remove.
        for (std::int64_t position : {3, -4, 100}) {
            auto array = Make<std::int32_t>(kind, {1, 2, 3});
            EXPECT_EQ(AbortMessage([&] { Remove(array, position); }), "index out of range");
            EXPECT_EQ(Elements(array), Ints({1, 2, 3}));
        }
        auto empty = Make<std::int32_t>(kind, {});
        EXPECT_EQ(AbortMessage([&] { Remove(empty, 0); }), "index out of range");
        auto read_only = Make<std::int32_t>(kind, {1, 2, 3});
        read_only.MakeReadOnly();
        // Position 2 is in range, so only the read-only mark can refuse it. Removing the last
        // element shifts no others, and the change of length alone must be refused.
        EXPECT_EQ(AbortMessage([&] { Remove(read_only, 2); }), "array is read-only");
        EXPECT_EQ(Elements(read_only), Ints({1, 2, 3}));
    }
    EXPECT_EQ(AbortMessage([] { Remove(Contains<std::int32_t>{}, 0); }), "index out of range");
}

TEST(ArrayAlgorithms, ReverseFillClear) {
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        // The lengths cover no element, one, an even count and an odd count with a middle element
        // that stays in place.
        for (const Ints& elements : {Ints{}, Ints{1}, Ints{1, 2}, Ints{1, 2, 3, 4, 5}}) {
            auto array = Make<std::int32_t>(kind, elements);
            Reverse(array);
            EXPECT_EQ(Elements(array), Ints(elements.rbegin(), elements.rend()));
            Fill(array, 7);
            EXPECT_EQ(Elements(array), Ints(elements.size(), 7));
        }
        auto shared = Make<std::int32_t>(kind, {1, 2});
        // The copy shares the storage, so Clear has to empty the storage itself; merely letting go
        // of it would leave the copy with two elements.
        Contains<std::int32_t> copy = shared;
        Clear(shared);
        EXPECT_EQ(copy.Len(), 0);
        EXPECT_TRUE(IsEmpty(copy));
        // A read-only array of zero or one elements needs no write, so nothing refuses.
        auto single = Make<std::int32_t>(kind, {4});
        single.MakeReadOnly();
        Reverse(single);
        // Fill does write to a single element, so unlike Reverse it is refused here.
        EXPECT_EQ(AbortMessage([&] { Fill(single, 1); }), "array is read-only");
        auto pair = Make<std::int32_t>(kind, {4, 5});
        pair.MakeReadOnly();
        EXPECT_EQ(AbortMessage([&] { Reverse(pair); }), "array is read-only");
        EXPECT_EQ(Elements(pair), Ints({4, 5}));
    }
    Contains<std::int32_t> none;
    // Clearing an array without storage must not create one.
    Clear(none);
    EXPECT_FALSE(none.HasStorage());
    EXPECT_TRUE(IsEmpty(none));
}

// Elements are matched with floating-point equality, not by their bits. NaN equals nothing, itself
// included, so it is not found although index 1 holds one; 0.0f equals the -0.0f at index 2 and is
// found there.
TEST(ArrayAlgorithms, FindFindLastCountHasWithFloatEquality) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        auto array = Make<float>(kind, {1.5f, nan, -0.0f, 1.5f, 2.0f});
        EXPECT_EQ(Find(array, 1.5f), 0);
        EXPECT_EQ(FindLast(array, 1.5f), 3);
        EXPECT_EQ(Count(array, 1.5f), 2);
        EXPECT_EQ(Find(array, nan), -1);
        EXPECT_EQ(Count(array, nan), 0);
        EXPECT_EQ(Find(array, 0.0f), 2);
        EXPECT_TRUE(Has(array, 2.0f));
        EXPECT_FALSE(Has(array, 3.0f));
        EXPECT_EQ(FindLast(array, 9.0f), -1);
    }
    EXPECT_EQ(Find(Contains<float>{}, 1.0f), -1);
    EXPECT_EQ(Count(Contains<float>{}, 1.0f), 0);
}

TEST(ArrayAlgorithms, DuplicateIsIndependentAndWritable) {
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        auto source = Make<std::int32_t>(kind, {1, 2, 3});
        source.MakeReadOnly();
        auto copy = Duplicate(source);
        EXPECT_EQ(Elements(copy), Ints({1, 2, 3}));
        EXPECT_FALSE(copy.IsReadOnly());
        copy.SetIndex(0, 9);
        EXPECT_EQ(source.Index(0), 1);
        // The duplicate offers its elements as one contiguous buffer whichever kind of storage the
        // source has.
        EXPECT_NE(copy.proxy()->Contiguous(), nullptr);
    }
    // Duplicating an array without storage gives an empty array that has one, where an empty Slice
    // gives none.
    auto empty = Duplicate(Contains<std::int32_t>{});
    EXPECT_TRUE(empty.HasStorage());
    EXPECT_EQ(empty.Len(), 0);
}

TEST(ArrayAlgorithms, SortBytesAscendingUnsigned) {
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        // The values lie on both sides of 0x7F: compared as signed bytes, 0x80, 0xF0 and 0xFF
        // would sort before 0x00.
        auto bytes = Make<std::uint8_t>(kind, {0xF0, 0x01, 0x80, 0x7F, 0x00, 0xFF, 0x80});
        Sort(bytes);
        EXPECT_EQ(Elements(bytes),
                  std::vector<std::uint8_t>({0x00, 0x01, 0x7F, 0x80, 0x80, 0xF0, 0xFF}));
        auto numbers = Make<std::int32_t>(kind, {5, -1, 3, 3, 9, 0, -7, 2});
        // The comparison says whether a goes before b, so "greater" gives descending order. It is
        // strict: for the two 3s it is false both ways.
        SortFunc(numbers, [](std::int32_t a, std::int32_t b) { return a > b; });
        EXPECT_EQ(Elements(numbers), Ints({9, 5, 3, 3, 2, 0, -1, -7}));
    }
    Contains<std::uint8_t> none;
    Sort(none);
    EXPECT_FALSE(none.HasStorage());
}

} // namespace
