// Structural equality of dynamic values through lists and maps of dynamic values: the containers
// inside them compare by their contents, as they do inside arrays and dictionaries.
#include "variant/Array/Array.h"
#include "variant/Dictionary/Dictionary.h"
#include "variant/variant.h"

#include <gtest/gtest.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace deep_equal_cases {
namespace {

using gd::Any;
using AnyMap = gd::Dictionary::Map<Any, Any>;
using List = std::vector<Any>;
using Table = std::unordered_map<Any, Any>;

AnyMap Wave(std::int64_t number) {
    AnyMap map = gd::Dictionary::New<Any, Any>();
    map.SetIndex(Any::New(std::string("wave")), Any::New(number));
    return map;
}

TEST(DeepEqual, ListsAndMapsOfDynamicValuesFollowTheContainersInside) {
    struct Case {
        const char* name;
        Any left;
        Any right;
        bool equal;
    };
    const Case cases[] = {
        {"lists holding dictionaries made apart", Any::New(List{Any::New(Wave(1))}),
         Any::New(List{Any::New(Wave(1))}), true},
        {"lists holding different dictionaries", Any::New(List{Any::New(Wave(1))}),
         Any::New(List{Any::New(Wave(2))}), false},
        {"lists of other lengths", Any::New(List{Any::New(Wave(1))}),
         Any::New(List{Any::New(Wave(1)), Any::New(Wave(1))}), false},
        {"lists holding arrays made apart",
         Any::New(List{Any::New(gd::Array::New<Any>({Any::New(3)}))}),
         Any::New(List{Any::New(gd::Array::New<Any>({Any::New(3)}))}), true},
        {"a list inside a list", Any::New(List{Any::New(List{Any::New(Wave(4))})}),
         Any::New(List{Any::New(List{Any::New(Wave(4))})}), true},
        {"maps holding dictionaries made apart", Any::New(Table{{Any::New(1), Any::New(Wave(5))}}),
         Any::New(Table{{Any::New(1), Any::New(Wave(5))}}), true},
        {"maps holding different dictionaries", Any::New(Table{{Any::New(1), Any::New(Wave(5))}}),
         Any::New(Table{{Any::New(1), Any::New(Wave(6))}}), false},
        {"maps with another key", Any::New(Table{{Any::New(1), Any::New(Wave(5))}}),
         Any::New(Table{{Any::New(2), Any::New(Wave(5))}}), false},
        {"a list against a map", Any::New(List{}), Any::New(Table{}), false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(gd::Dictionary::DeepEqual(test.left, test.right), test.equal) << test.name;
        EXPECT_EQ(gd::Dictionary::DeepEqual(test.right, test.left), test.equal) << test.name;
    }
    // Inside a dictionary's value, the same holds for RecursivelyEqualTo.
    AnyMap left = gd::Dictionary::New<Any, Any>();
    left.SetIndex(Any::New(std::string("waves")), Any::New(List{Any::New(Wave(7))}));
    AnyMap right = gd::Dictionary::New<Any, Any>();
    right.SetIndex(Any::New(std::string("waves")), Any::New(List{Any::New(Wave(7))}));
    EXPECT_TRUE(left.RecursivelyEqualTo(right));
}

} // namespace
} // namespace deep_equal_cases
