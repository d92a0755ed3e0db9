// The material table of model imports: reading it and the first entry that names a surface.
#include "pkg/tools/imports/table.h"

#include <gtest/gtest.h>

namespace {

using namespace pkg::tools::imports;

TEST(MaterialTable, FirstEntryWithAReplacementWinsCaseSensitively) {
    const gd::Result<Table> table = DecodeTable(R"([
        {"find": ["Bark", "Trunk"], "replace": "wood.tres", "note": "ignored"},
        {"FIND": ["Leaves", "Trunk"], "Replace": "leaf.tres"},
        {"find": ["Stone"], "replace": ""},
        {"find": ["Stone"], "replace": "stone.tres"}
    ])");
    ASSERT_TRUE(table) << table.error().message();
    ASSERT_EQ(table.value().size(), 4u);
    struct Case {
        const char* surface;
        std::optional<std::string> material;
    };
    const Case cases[] = {
        {"Trunk", "res://assets/materials/wood.tres"},
        {"Bark", "res://assets/materials/wood.tres"},
        {"Leaves", "res://assets/materials/leaf.tres"},
        {"bark", std::nullopt},
        {"Stone", "res://assets/materials/stone.tres"},
        {"", std::nullopt},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.surface);
        EXPECT_EQ(MaterialFor(table.value(), each.surface), each.material);
    }
}

TEST(MaterialTable, MalformedTablesAreErrors) {
    for (const char* text : {"", "{", "{\"find\": []}", "[{\"find\": \"Bark\"}]", "[1]"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DecodeTable(text));
    }
    const gd::Result<Table> empty = DecodeTable("[]");
    ASSERT_TRUE(empty);
    EXPECT_EQ(MaterialFor(empty.value(), "Bark"), std::nullopt);
}

} // namespace
