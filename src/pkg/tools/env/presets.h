// The environment tool's choices: palette colours by "Category - Colour" text and the
// visibility-fade presets, with the drop-down texts the inspector shows.
#pragma once

#include "pkg/tools/colors/palette.h"

#include <array>
#include <string>
#include <string_view>

namespace pkg::tools::env {

struct fadeOptsData {
    bool IsDefault = false;
    float End = 0;       // metres
    float EndMargin = 0; // metres
};

struct FadePreset {
    std::string_view name;
    fadeOptsData options;
};

// In a fixed order, so the drop-down lists them the same way on every run.
inline constexpr std::array<FadePreset, 4> fadeOpts = {{
    {"No Fade", {true, 0, 0}},
    {"Small object", {false, 25, 5}},
    {"Medium object", {false, 40, 5}},
    {"Large object", {false, 60, 5}},
}};

// "Default", then "<category> - <colour>" for every colour of every category, joined by ",".
std::string ColorHint(const colors::ColorData& palette);
// The preset names joined by ",".
std::string FadeHint();

// What a "color" choice applies: the entry (null when it names none, or names Default and the
// palette has none) and whether anything is to be applied at all.
struct ColorChoice {
    bool apply = false;
    const colors::ColorType* entry = nullptr;
};

// "" and "Default" choose the palette's default; otherwise the text splits at every " - " into
// exactly a category and a colour, the first category of that name holding the colour winning.
// A palette without categories applies nothing.
ColorChoice ChooseColor(const colors::ColorData& palette, std::string_view choice);

// The preset of that name; an unknown or empty name is "No Fade".
const fadeOptsData& ChooseFade(std::string_view name) noexcept;

} // namespace pkg::tools::env
