// The typed array value: element access, copies, iteration, growth, insertion and assignment.
#include "array/remote_storage.h"
#include "variant/Array/Array.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace gd::Array;
using namespace array_test::over_kinds;

// Checks the typed array as a handle onto shared storage. An array starts without storage and
// reads as empty; growth, insertion or MakeReadOnly gives it one. Copies made before that stay
// separate, while copies made afterwards see each other's writes and changes of length. Tests that
// loop over AllKinds expect the same results from each storage kind, and refusals are compared by
// their message, often followed by a check that the contents did not change.
TEST(Contains, ZeroArray) {
    Contains<std::int32_t> array;
    EXPECT_EQ(array.Len(), 0);
    EXPECT_FALSE(array.HasStorage());
    EXPECT_EQ(array.ElemType(), typeid(std::int32_t));
    EXPECT_NE(Contains<std::uint8_t>::ElemType(), Contains<std::int32_t>::ElemType());
    int calls = 0;
    // Iter returns a function that takes the loop body. The body returns true to go on and false
    // to stop.
    array.Iter()([&](std::int64_t, std::int32_t) { return ++calls, true; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(AbortMessage([&] { (void)array.Index(0); }), "index out of range");
    EXPECT_EQ(AbortMessage([&] { array.SetIndex(0, 1); }), "index out of range");
    EXPECT_FALSE(array.HasStorage());
    // Resizing to the length it already has creates no storage; resizing to 3 creates it and fills
    // it with zeros.
    array.Resize(0);
    EXPECT_FALSE(array.HasStorage());
    array.Resize(3);
    EXPECT_EQ(Elements(array), Ints({0, 0, 0}));
}

// A copy taken while there is no storage has nothing to share, so it stays empty when the first
// array grows. Once storage exists, a copy refers to the same one.
TEST(Contains, CopiesShareStorageOnceItExists) {
    Contains<std::int32_t> a;
    Contains<std::int32_t> before = a;
    a.Resize(2);
    EXPECT_EQ(before.Len(), 0);
    Contains<std::int32_t> b = a;
    b.SetIndex(0, 9);
    EXPECT_EQ(a.Index(0), 9);
    // The length belongs to the shared storage, so growing through one handle is seen through the
    // other.
    b.Resize(5);
    EXPECT_EQ(a.Len(), 5);
    Contains<std::int32_t> c;
    Contains<std::int32_t> c_copy = c;
    c.Append(1);
    EXPECT_FALSE(c_copy.HasStorage());
}

TEST(Contains, MakeReadOnlyOnZeroArray) {
    Contains<std::int32_t> array;
    array.MakeReadOnly();
    EXPECT_TRUE(array.HasStorage());
    EXPECT_EQ(array.Len(), 0);
    EXPECT_TRUE(array.IsReadOnly());
    // Index 0 is also out of range in this empty array, so the message shows that the read-only
    // check comes before the range check.
    EXPECT_EQ(AbortMessage([&] { array.SetIndex(0, 1); }), "array is read-only");
}

TEST(Contains, IterationRereadsTheLength) {
    auto array = New<std::int32_t>({1, 2, 3});
    std::vector<std::int32_t> seen;
    Contains<std::int32_t> writer = array;
    array.Iter()([&](std::int64_t index, std::int32_t value) {
        // The element appended during the first step is visited as the fourth, because the length
        // is read again as the loop goes on.
        seen.push_back(value);
        if (index == 0) {
            writer.Append(4);
        }
        return true;
    });
    EXPECT_EQ(seen, Ints({1, 2, 3, 4}));
    int calls = 0;
    // Returning false ends the walk after one of the four elements, which leaves calls at 1.
    array.Iter()([&](std::int64_t, std::int32_t) { return ++calls, false; });
    EXPECT_EQ(calls, 1);

    Contains<std::int32_t> empty;
    // The sequence is taken before the array has storage, so the later Resize does not reach it:
    // the body is not called and calls stays at 1.
    auto sequence = empty.Iter();
    empty.Resize(2);
    sequence([&](std::int64_t, std::int32_t) { return ++calls, true; });
    EXPECT_EQ(calls, 1);
}

TEST(Contains, NewTakesTheListWithoutCopying) {
    std::vector<std::int32_t> elements = {7, 8, 9};
    // Moving a vector keeps its buffer, so finding this address again in the array proves that the
    // elements were not copied.
    const std::int32_t* data = elements.data();
    auto array = New<std::int32_t>(std::move(elements));
    EXPECT_EQ(array.Len(), 3);
    EXPECT_EQ(array.Index(1), 8);
    EXPECT_EQ(array.Slice().data(), data);
    // New without elements still creates storage, unlike the default constructor.
    EXPECT_TRUE(New<std::int32_t>().HasStorage());
}

TEST(Contains, AppendPushBackPushFront) {
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        auto array = Make<std::int32_t>(kind, {1});
        array.Append(2);
        array.PushBack(3);
        array.PushFront(0);
        EXPECT_EQ(Elements(array), Ints({0, 1, 2, 3}));
    }
    Contains<std::int32_t> empty;
    // The first push also has to create the storage.
    empty.PushFront(5);
    EXPECT_EQ(Elements(empty), Ints({5}));
}

TEST(Contains, AppendOfAnElementOfItself) {
    auto array = New<std::string>({"first"});
    // Append has to secure the value before it gives up the old buffer, or a later element would
    // be read from freed memory. Ten rounds on top of the first element make 11.
    for (int i = 0; i < 10; ++i) {
        array.Append(array.Slice()[0]); // the reference dies with the buffer when it grows
    }
    EXPECT_EQ(array.Len(), 11);
    EXPECT_EQ(array.Index(10), "first");
}

// A negative position has the length added, and the new element goes before the one found there:
// -1 becomes 2 and gives {1, 2, 9, 3}. Only position 3, the length itself, adds at the end.
TEST(Contains, InsertAcceptsMinusLengthToLength) {
    const struct {
        std::int64_t position;
        Ints expected;
    } cases[] = {
        {0, {9, 1, 2, 3}},  {1, {1, 9, 2, 3}},  {3, {1, 2, 3, 9}},
        {-1, {1, 2, 9, 3}}, {-3, {9, 1, 2, 3}}, {2, {1, 2, 9, 3}},
    };
    for (Kind kind : AllKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + " position " + std::to_string(c.position));
            auto array = Make<std::int32_t>(kind, {1, 2, 3});
            array.Insert(c.position, 9);
            EXPECT_EQ(Elements(array), c.expected);
        }
        // 4 and -4 are the nearest refused positions. A refused insert must not have grown the
        // array already.
        for (std::int64_t position : {4, -4, 100, -100}) {
            auto array = Make<std::int32_t>(kind, {1, 2, 3});
            EXPECT_EQ(AbortMessage([&] { array.Insert(position, 9); }), "index out of range");
            EXPECT_EQ(Elements(array), Ints({1, 2, 3}));
        }
    }
    Contains<std::int32_t> empty;
    // Position 1 is past the length of 0, and the refusal comes before any storage is created.
    // Position 0 is then valid and creates it.
    EXPECT_EQ(AbortMessage([&] { empty.Insert(1, 9); }), "index out of range");
    EXPECT_FALSE(empty.HasStorage());
    empty.Insert(0, 9);
    EXPECT_EQ(Elements(empty), Ints({9}));
}

TEST(Contains, AppendArray) {
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        auto array = Make<std::int32_t>(kind, {1});
        array.AppendArray(Make<std::int32_t>(kind, {2, 3}));
        EXPECT_EQ(Elements(array), Ints({1, 2, 3}));
        // Source and target are the same array, so the count of 3 must be fixed before growing; a
        // length read again during the copy would keep moving ahead.
        array.AppendArray(array);
        EXPECT_EQ(Elements(array), Ints({1, 2, 3, 1, 2, 3}));
        array.AppendArray(Contains<std::int32_t>{});
        array.AppendArray(Make<std::int32_t>(kind, {}));
        EXPECT_EQ(array.Len(), 6);
    }
    Contains<std::int32_t> empty;
    // The source has storage but no elements, so the target has no reason to gain one.
    empty.AppendArray(New<std::int32_t>());
    EXPECT_FALSE(empty.HasStorage());
    // A self-append whose growth moves the buffer still copies the old elements.
    auto grown = New<std::int32_t>({4, 5, 6});
    // Each round doubles the length: 3, 6, 12, 24, 48, 96. The pattern repeats every three
    // elements, so index 95, with remainder 2, holds 6 and index 94, with remainder 1, holds 5.
    for (int i = 0; i < 5; ++i) {
        grown.AppendArray(grown);
    }
    EXPECT_EQ(grown.Len(), 96);
    EXPECT_EQ(grown.Index(95), 6);
    EXPECT_EQ(grown.Index(94), 5);
}

TEST(Contains, AssignAcrossStorages) {
    for (Kind into : AllKinds) {
        for (Kind from : AllKinds) {
            SCOPED_TRACE(std::string(KindName(from)) + " into " + KindName(into));
            auto array = Make<std::int32_t>(into, {1, 2, 3});
            // Assign has to copy elements into the storage already there. Adopting the source's
            // storage would change this address and cut off other handles that share the old one.
            const auto* storage = array.proxy().get();
            array.Assign(Make<std::int32_t>(from, {7}));
            EXPECT_EQ(Elements(array), Ints({7}));
            // The first assignment shrinks the array from three elements to one, and this one
            // grows it to four, so both directions are covered.
            array.Assign(Make<std::int32_t>(from, {4, 5, 6, 7}));
            EXPECT_EQ(Elements(array), Ints({4, 5, 6, 7}));
            // Assigning an array to itself must not empty the target before reading the source.
            array.Assign(array);
            EXPECT_EQ(Elements(array), Ints({4, 5, 6, 7}));
            array.Assign(Make<std::int32_t>(from, {}));
            EXPECT_EQ(array.Len(), 0);
            EXPECT_EQ(array.proxy().get(), storage); // the storage kind never changes
        }
    }
    Contains<std::int32_t> empty;
    empty.Assign(Contains<std::int32_t>{});
    EXPECT_FALSE(empty.HasStorage());
}

// No operation changes the length of a read-only array, whatever its storage.
TEST(Contains, ReadOnlyArrayKeepsItsLength) {
    // The arguments would be valid on a writable array of three elements, so nothing but the
    // read-only mark can refuse them.
    const struct {
        const char* name;
        std::function<void(Contains<std::int32_t>&)> operation;
    } operations[] = {
        {"Append", [](auto& a) { a.Append(9); }},
        {"PushBack", [](auto& a) { a.PushBack(9); }},
        {"PushFront", [](auto& a) { a.PushFront(9); }},
        {"Insert", [](auto& a) { a.Insert(1, 9); }},
        {"Insert at end", [](auto& a) { a.Insert(3, 9); }},
        {"Resize", [](auto& a) { a.Resize(1); }},
        {"Resize to zero", [](auto& a) { a.Resize(0); }},
        {"AppendArray", [](auto& a) { a.AppendArray(New<std::int32_t>({9})); }},
        {"Assign shorter", [](auto& a) { a.Assign(New<std::int32_t>({9})); }},
        {"Assign empty", [](auto& a) { a.Assign(New<std::int32_t>()); }},
        {"SetIndex", [](auto& a) { a.SetIndex(0, 9); }},
    };
    for (Kind kind : AllKinds) {
        for (const auto& operation : operations) {
            SCOPED_TRACE(std::string(KindName(kind)) + " " + operation.name);
            auto array = Make<std::int32_t>(kind, {1, 2, 3});
            array.MakeReadOnly();
            EXPECT_EQ(AbortMessage([&] { operation.operation(array); }), "array is read-only");
            EXPECT_EQ(Elements(array), Ints({1, 2, 3}));
        }
    }
}

TEST(Contains, IndexOnEveryStorageRefusesOutOfRange) {
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(KindName(kind));
        auto array = Make<std::int32_t>(kind, {1, 2, 3});
        // Element access does not count from the end: -1 and -3 are refused here, although Insert
        // and Remove accept them.
        for (std::int64_t index : {-1, 3, -3, 6}) {
            EXPECT_EQ(AbortMessage([&] { (void)array.Index(index); }), "index out of range");
            EXPECT_EQ(AbortMessage([&] { array.SetIndex(index, 0); }), "index out of range");
        }
        auto empty = Make<std::int32_t>(kind, {});
        EXPECT_EQ(AbortMessage([&] { (void)empty.Index(0); }), "index out of range");
    }
}

} // namespace

namespace {

// The branch is chosen at compile time and the other one is not instantiated, so a std::vector
// compiles here although it has neither Any() nor Len().
template <typename A>
bool ConvertsToUntyped(const A& array) {
    if constexpr (gd::Array::Interface<A>) {
        return array.Any().Len() == array.Len();
    } else {
        return false;
    }
}

TEST(Contains, InterfaceAndPointerFaces) {
    // The static_asserts test the concepts themselves, so a type on the wrong side stops the build
    // instead of failing a run.
    static_assert(gd::Array::Interface<Contains<std::int32_t>>);
    static_assert(gd::Array::Pointer<Contains<gd::Any>>);
    static_assert(!gd::Array::Interface<std::vector<std::int32_t>>);
    EXPECT_TRUE(ConvertsToUntyped(New<std::int32_t>({1, 2})));
    EXPECT_FALSE(ConvertsToUntyped(std::vector<std::int32_t>{1, 2}));
    // Nil behaves like a default-constructed array: no storage and a length of 0.
    EXPECT_FALSE(gd::Array::Nil.HasStorage());
    EXPECT_EQ(gd::Array::Nil.Len(), 0);
}

} // namespace
