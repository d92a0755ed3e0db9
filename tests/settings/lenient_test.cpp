// The JSON reader's lenient mode, which the settings file is read with: nothing from text that is
// not JSON, and every readable member even when others do not fit.
#include "internal/json/json.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// Nested inside Outer so that a mismatch can sit at an object-typed member: the first test gives
// that key an array, and Level must then keep its zero.
struct Inner {
    std::int64_t Level = 0;
    static gd::json::Fields<Inner> describe() {
        return gd::json::Fields<Inner>("Inner").Add("level", &Inner::Level);
    }
};

struct Outer {
    std::string Name;
    std::vector<std::int64_t> Numbers;
    std::map<std::string, std::int64_t> Counts;
    Inner Nested;
    bool Flag = false;
    static gd::json::Fields<Outer> describe() {
        return gd::json::Fields<Outer>("Outer")
            .Add("name", &Outer::Name)
            .Add("numbers", &Outer::Numbers)
            .Add("counts", &Outer::Counts)
            .Add("nested", &Outer::Nested)
            .Add("flag", &Outer::Flag);
    }
};

TEST(LenientJson, MismatchesAreSkippedAndTheFirstIsReported) {
    Outer plain;
    // Containers lose only the entries that do not fit: "two" and {"x":1} drop out and leave 1 and
    // 3, and "b" drops out of the map between "a" and "c". The error still names just the name
    // member, whose mismatch comes first in the text.
    const gd::Result<void> second = gd::json::ReadLenient(
        R"({"name":5,"numbers":[1,"two",{"x":1},3],"counts":{"a":1,"b":"x","c":3},)"
        R"("nested":[7],"flag":true})",
        plain);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(),
              "json: cannot read number into field \"name\" of type string");
    EXPECT_EQ(plain.Name, "");
    EXPECT_EQ(plain.Numbers, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(plain.Counts.at("a"), 1);
    EXPECT_EQ(plain.Counts.at("c"), 3);
    EXPECT_EQ(plain.Nested.Level, 0);
    EXPECT_TRUE(plain.Flag);
}

TEST(LenientJson, TextThatIsNotJsonChangesNothing) {
    // In the last text the byte c3 opens a two-byte UTF-8 sequence that 28 cannot continue. Four
    // of the texts hold a readable name before the broken place, so a reader that stored members
    // as it went would leave "a" behind.
    for (const std::string text : {R"({"name":"a","flag":true)", R"({"name":"a",,"flag":true})", "",
                                   "  ", R"({"name":"a"} trailing)", "{\"name\":\"\xc3\x28\"}"}) {
        Outer value;
        value.Flag = false;
        // A nonempty start value also catches a reader that clears the target before it fails.
        value.Numbers = {9};
        const gd::Result<void> read = gd::json::ReadLenient(text, value);
        EXPECT_FALSE(read) << text;
        EXPECT_EQ(value.Name, "") << text;
        EXPECT_EQ(value.Numbers, std::vector<std::int64_t>{9}) << text;
    }
}

TEST(LenientJson, StrictReadingStillStopsAtTheFirstMismatch) {
    Outer value;
    // The flag stands after the mismatch, so its staying false shows that nothing past the first
    // error was read.
    const gd::Result<void> read = gd::json::Read(R"({"name":5,"flag":true})", value);
    ASSERT_FALSE(read);
    EXPECT_FALSE(value.Flag);
}

} // namespace
