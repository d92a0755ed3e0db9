// Environment presets: the drop-down texts, which palette entry a choice applies, fade presets.
#include "pkg/tools/env/presets.h"

#include <gtest/gtest.h>

namespace presets_cases {
namespace {

using namespace pkg::tools;

colors::ColorType Entry(float red) {
    return {{red, 0, 0, 1}, {0, red, 0, 1}, {0, 0, red, 1}};
}

colors::ColorData RockAndWood() {
    colors::ColorData palette;
    palette.Categories.push_back({"Rock", {{"Grey", Entry(0.5f)}, {"Dark", Entry(0.1f)}}});
    palette.Categories.push_back({"Wood", {{"Oak", Entry(0.3f)}}});
    palette.Categories.push_back({"Rock", {{"Moss", Entry(0.7f)}}});
    palette.Categories.push_back({"Odd - Name", {{"Lost", Entry(0.9f)}}});
    return palette;
}

TEST(EnvPresets, ColourHintListsDefaultThenEveryColourInFileOrder) {
    colors::ColorData palette;
    palette.Categories.push_back({"Rock", {{"Grey", Entry(0.5f)}, {"Dark", Entry(0.1f)}}});
    palette.Categories.push_back({"Wood", {{"Oak", Entry(0.3f)}}});
    EXPECT_EQ(env::ColorHint(palette), "Default,Rock - Grey,Rock - Dark,Wood - Oak");
    EXPECT_EQ(env::ColorHint(colors::ColorData{}), "Default");
    EXPECT_EQ(env::FadeHint(), "No Fade,Small object,Medium object,Large object");
}

TEST(EnvPresets, ColourChoices) {
    colors::ColorData palette = RockAndWood();
    palette.Default = std::make_shared<colors::ColorType>(Entry(1));
    struct Case {
        const char* choice;
        bool apply;
        float red; // of the entry applied; 0 for none
    };
    const Case cases[] = {
        {"Rock - Dark", true, 0.1f},
        {"Wood - Oak", true, 0.3f},
        // A later category of the same name is searched when the first lacks the colour.
        {"Rock - Moss", true, 0.7f},
        {"Default", true, 1},
        {"", true, 1},
        {"Rock - Pink", false, 0},
        {"Rock", false, 0},
        {"Odd - Name - Lost", false, 0},
        {"rock - dark", false, 0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.choice);
        const env::ColorChoice chosen = env::ChooseColor(palette, each.choice);
        EXPECT_EQ(chosen.apply, each.apply);
        if (each.red != 0) {
            ASSERT_NE(chosen.entry, nullptr);
            EXPECT_EQ(chosen.entry->Color1.R, each.red);
        } else {
            EXPECT_EQ(chosen.entry, nullptr);
        }
    }
}

TEST(EnvPresets, DefaultWithoutADefaultEntryAppliesNoColourAndNoCategoriesApplyNothing) {
    const env::ColorChoice without = env::ChooseColor(RockAndWood(), "Default");
    EXPECT_TRUE(without.apply);
    EXPECT_EQ(without.entry, nullptr);
    colors::ColorData empty;
    empty.Default = std::make_shared<colors::ColorType>(Entry(1));
    EXPECT_FALSE(env::ChooseColor(empty, "Default").apply);
}

TEST(EnvPresets, FadeByNameUnknownIsNoFade) {
    EXPECT_FALSE(env::ChooseFade("Medium object").IsDefault);
    EXPECT_EQ(env::ChooseFade("Medium object").End, 40);
    EXPECT_EQ(env::ChooseFade("Medium object").EndMargin, 5);
    EXPECT_EQ(env::ChooseFade("Large object").End, 60);
    EXPECT_EQ(env::ChooseFade("Small object").End, 25);
    EXPECT_TRUE(env::ChooseFade("No Fade").IsDefault);
    EXPECT_TRUE(env::ChooseFade("").IsDefault);
    EXPECT_TRUE(env::ChooseFade("Huge object").IsDefault);
}

} // namespace
} // namespace presets_cases
