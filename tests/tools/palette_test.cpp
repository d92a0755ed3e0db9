// The colour palette: collected from the scene's shape, written in the file's exact text, read
// back.
#include "pkg/tools/colors/palette.h"

#include <gtest/gtest.h>

namespace palette_cases {
namespace {

using namespace pkg::tools::colors;

ColorType Entry(float red) {
    return {{red, 0, 0, 1}, {0, 0.5f, 0, 1}, {0, 0, 0.2f, 1}};
}

PaletteNode Colour(std::string name, float red) {
    return {std::move(name), Entry(red), {}};
}

PaletteNode Other(std::string name) {
    return {std::move(name), std::nullopt, {}};
}

TEST(Palette, CollectsCategoriesInChildOrderAndTheDefaultEntry) {
    PaletteNode root{
        "Palette",
        std::nullopt,
        {
            {"Rock", std::nullopt, {Colour("Grey", 0.5f), Other("Note"), Colour("Dark", 0.1f)}},
            Colour("Default", 1),
            {"Empty", std::nullopt, {}},
        }};
    const std::optional<ColorData> palette = Collect(root);
    ASSERT_TRUE(palette);
    ASSERT_EQ(palette->Categories.size(), 2u);
    EXPECT_EQ(palette->Categories[0].Name, "Rock");
    ASSERT_EQ(palette->Categories[0].Colors.size(), 2u);
    EXPECT_EQ(palette->Categories[0].Colors[0].Name, "Grey");
    EXPECT_EQ(palette->Categories[0].Colors[1].Name, "Dark");
    EXPECT_EQ(palette->Categories[0].Colors[1].Color, Entry(0.1f));
    EXPECT_TRUE(palette->Categories[1].Colors.empty());
    ASSERT_TRUE(palette->Default);
    EXPECT_EQ(*palette->Default, Entry(1));
}

TEST(Palette, DefaultComesOnlyFromAColourEntryAndTheLastOneWins) {
    struct Case {
        const char* name;
        std::vector<PaletteNode> extra;
        std::optional<float> red;
    };
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"not a colour entry", {Other("Default")}, std::nullopt},
        {"two entries", {Colour("Default", 0.25f), Colour("Default", 0.75f)}, 0.75f},
        {"a later non-entry changes nothing", {Colour("Default", 0.25f), Other("Default")}, 0.25f},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        PaletteNode root{"Palette", std::nullopt, {{"Wood", std::nullopt, {Colour("Oak", 0.3f)}}}};
        for (const PaletteNode& node : each.extra) {
            root.children.push_back(node);
        }
        const std::optional<ColorData> palette = Collect(root);
        ASSERT_TRUE(palette);
        EXPECT_EQ(palette->Categories.size(), 1u);
        if (each.red) {
            ASSERT_TRUE(palette->Default);
            EXPECT_EQ(palette->Default->Color1.R, *each.red);
        } else {
            EXPECT_FALSE(palette->Default);
        }
    }
}

TEST(Palette, NothingToWriteWithoutACategory) {
    EXPECT_FALSE(Collect(PaletteNode{"Palette", std::nullopt, {Colour("Default", 1)}}));
    EXPECT_FALSE(Collect(PaletteNode{"Palette", std::nullopt, {}}));
}

TEST(Palette, FileTextIsTabIndentedWithShortestFloatsEscapesAndANewline) {
    ColorData palette;
    palette.Categories.push_back(
        {"Rock <&>", {{"Red", {{1, 0, 0, 1}, {0.5f, 0.2f, 0.1f, 1}, {}}}}});
    palette.Categories.push_back({"Empty", {}});
    const gd::Result<std::string> text = Encode(palette);
    ASSERT_TRUE(text) << text.error().message();
    const std::string expected = "{\n"
                                 "\t\"categories\": [\n"
                                 "\t\t{\n"
                                 "\t\t\t\"name\": \"Rock \\u003c\\u0026\\u003e\",\n"
                                 "\t\t\t\"colors\": [\n"
                                 "\t\t\t\t{\n"
                                 "\t\t\t\t\t\"name\": \"Red\",\n"
                                 "\t\t\t\t\t\"color\": {\n"
                                 "\t\t\t\t\t\t\"color1\": {\n"
                                 "\t\t\t\t\t\t\t\"R\": 1,\n"
                                 "\t\t\t\t\t\t\t\"G\": 0,\n"
                                 "\t\t\t\t\t\t\t\"B\": 0,\n"
                                 "\t\t\t\t\t\t\t\"A\": 1\n"
                                 "\t\t\t\t\t\t},\n"
                                 "\t\t\t\t\t\t\"color2\": {\n"
                                 "\t\t\t\t\t\t\t\"R\": 0.5,\n"
                                 "\t\t\t\t\t\t\t\"G\": 0.2,\n"
                                 "\t\t\t\t\t\t\t\"B\": 0.1,\n"
                                 "\t\t\t\t\t\t\t\"A\": 1\n"
                                 "\t\t\t\t\t\t},\n"
                                 "\t\t\t\t\t\t\"color3\": {\n"
                                 "\t\t\t\t\t\t\t\"R\": 0,\n"
                                 "\t\t\t\t\t\t\t\"G\": 0,\n"
                                 "\t\t\t\t\t\t\t\"B\": 0,\n"
                                 "\t\t\t\t\t\t\t\"A\": 0\n"
                                 "\t\t\t\t\t\t}\n"
                                 "\t\t\t\t\t}\n"
                                 "\t\t\t\t}\n"
                                 "\t\t\t]\n"
                                 "\t\t},\n"
                                 "\t\t{\n"
                                 "\t\t\t\"name\": \"Empty\"\n"
                                 "\t\t}\n"
                                 "\t],\n"
                                 "\t\"default\": null\n"
                                 "}\n";
    EXPECT_EQ(text.value(), expected);
}

TEST(Palette, ReadsBackWhatItWritesWithKeysOfAnyCase) {
    ColorData palette;
    palette.Categories.push_back({"Wood", {{"Oak", Entry(0.3f)}}});
    palette.Default = std::make_shared<ColorType>(Entry(0.9f));
    const gd::Result<ColorData> back = Decode(Encode(palette).value());
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back.value().Categories, palette.Categories);
    ASSERT_TRUE(back.value().Default);
    EXPECT_EQ(*back.value().Default, *palette.Default);

    const gd::Result<ColorData> mixed =
        Decode(R"({"CATEGORIES":[{"Name":"Rock","extra":3,"Colors":[{"NAME":"Grey"}]}]})");
    ASSERT_TRUE(mixed) << mixed.error().message();
    ASSERT_EQ(mixed.value().Categories.size(), 1u);
    EXPECT_EQ(mixed.value().Categories[0].Colors[0].Name, "Grey");
    EXPECT_EQ(mixed.value().Categories[0].Colors[0].Color, ColorType{});
    EXPECT_FALSE(mixed.value().Default);

    EXPECT_FALSE(Decode("{\"categories\": 5}"));
    EXPECT_FALSE(Decode("{\"categories\": ["));
}

} // namespace
} // namespace palette_cases
