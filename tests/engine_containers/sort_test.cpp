// Sorting every container with the caller's comparison when it is no strict weak order: some
// order of the same elements comes out, and nothing is read or written outside the storage.
#include "fixture.h"
#include "variant/Array/algorithms.h"
#include "variant/Array/engine.h"
#include "variant/Dictionary/engine.h"
#include "variant/Dictionary/local.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace containers_test {
namespace {

// A comparison of two ranks, as a caller might write one wrongly.
struct BadComparison {
    std::string name;
    std::function<bool(std::int64_t, std::int64_t)> less;
};

std::vector<BadComparison> BadComparisons() {
    // Answers that flip from one call to the next, the same pair included.
    auto calls = std::make_shared<std::uint64_t>(0);
    return {
        {"at most", [](std::int64_t a, std::int64_t b) { return a <= b; }},
        {"at least", [](std::int64_t a, std::int64_t b) { return a >= b; }},
        {"always", [](std::int64_t, std::int64_t) { return true; }},
        {"alternating", [calls](std::int64_t, std::int64_t) { return ++*calls % 2 == 0; }},
    };
}

// The ranks the elements sort by: all equal, as many equal ones as make the std sorts run off
// their buffers with `<=`, or a few of each.
std::vector<std::vector<std::int64_t>> RankSets() {
    std::vector<std::int64_t> equal(17, 5);
    std::vector<std::int64_t> mixed;
    for (std::int64_t i = 0; i < 64; ++i) {
        mixed.push_back((i * 7) % 4);
    }
    return {equal, mixed};
}

// A container sorted by the ranks of its elements; what it holds afterwards, sorted by us.
struct Container {
    std::string name;
    std::function<std::vector<std::int64_t>(const std::vector<std::int64_t>& ranks,
                                            const BadComparison& comparison)>
        sort;
};

template <typename Make>
std::vector<std::int64_t> SortArray(Make make, const std::vector<std::int64_t>& ranks,
                                    const BadComparison& comparison) {
    gd::Array::Contains<std::int64_t> array = make(ranks);
    gd::Array::SortFunc(array, comparison.less);
    std::vector<std::int64_t> held;
    for (std::int64_t i = 0; i < array.Len(); ++i) {
        held.push_back(array.Index(i));
    }
    return held;
}

// Dictionary keys are distinct: each key carries its rank in its last two digits.
constexpr std::int64_t spread = 100;

template <typename Make>
std::vector<std::int64_t> SortDictionary(Make make, const std::vector<std::int64_t>& ranks,
                                         const BadComparison& comparison) {
    gd::Dictionary::Map<std::int64_t, std::int64_t> map = make();
    for (std::size_t i = 0; i < ranks.size(); ++i) {
        const std::int64_t key = static_cast<std::int64_t>(i) * spread + ranks[i];
        map.SetIndex(key, -key);
    }
    map.Sort([&](const std::int64_t& a, const std::int64_t& b) {
        return comparison.less(a % spread, b % spread);
    });
    std::vector<std::int64_t> held;
    map.Iter().Run([&](const std::int64_t& key, const std::int64_t& value) {
        EXPECT_EQ(value, -key) << "a key kept its value";
        held.push_back(key % spread);
        return true;
    });
    EXPECT_EQ(map.Len(), static_cast<std::int64_t>(ranks.size()));
    return held;
}

std::vector<Container> Containers() {
    return {
        {"local array",
         [](const auto& ranks, const auto& comparison) {
             return SortArray([](const auto& values) { return gd::Array::New(values); }, ranks,
                              comparison);
         }},
        {"engine array",
         [](const auto& ranks, const auto& comparison) {
             return SortArray(
                 [](const auto& values) { return gd::Array::NewEngineArray<std::int64_t>(values); },
                 ranks, comparison);
         }},
        {"local dictionary",
         [](const auto& ranks, const auto& comparison) {
             return SortDictionary([] { return gd::Dictionary::New<std::int64_t, std::int64_t>(); },
                                   ranks, comparison);
         }},
        {"engine dictionary",
         [](const auto& ranks, const auto& comparison) {
             return SortDictionary(
                 [] { return gd::Dictionary::NewEngineMap<std::int64_t, std::int64_t>(); }, ranks,
                 comparison);
         }},
    };
}

class ContainerSort : public EngineTest {};

TEST_F(ContainerSort, ABadComparisonGivesSomeOrderOfTheSameElements) {
    for (const Container& container : Containers()) {
        for (const std::vector<std::int64_t>& ranks : RankSets()) {
            // Fresh comparisons for every sort, so each one sees the same answers.
            for (const BadComparison& comparison : BadComparisons()) {
                SCOPED_TRACE(container.name + " sorted by \"" + comparison.name + "\", " +
                             std::to_string(ranks.size()) + " elements");
                std::vector<std::int64_t> held = container.sort(ranks, comparison);
                std::vector<std::int64_t> expected = ranks;
                std::sort(held.begin(), held.end());
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(held, expected);
            }
        }
    }
}

} // namespace
} // namespace containers_test
