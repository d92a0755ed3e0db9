// The colour palette: the records of colors.json, how they are collected from the palette scene,
// and the file's exact text.
#pragma once

#include "internal/base/result.h"
#include "internal/json/codec.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pkg::tools::colors {

// Where the palette scene saves and the environment tool reads.
inline constexpr std::string_view kColorsPath =
    "res://assets/prefabs/env_scripts/colors/colors.json";

// One engine colour, each channel nominally 0 to 1.
struct Color {
    float R = 0;
    float G = 0;
    float B = 0;
    float A = 0;

    static gd::json::Fields<Color> describe() {
        return gd::json::Fields<Color>("Color")
            .Add("R", &Color::R)
            .Add("G", &Color::G)
            .Add("B", &Color::B)
            .Add("A", &Color::A);
    }
    friend bool operator==(const Color&, const Color&) = default;
};

// The three colours of one palette entry (a GoColorType node).
struct ColorType {
    Color Color1;
    Color Color2;
    Color Color3;

    static gd::json::Fields<ColorType> describe() {
        using gd::json::Omit;
        return gd::json::Fields<ColorType>("GoColorType")
            .Add("color1", &ColorType::Color1, Omit::WhenEmpty)
            .Add("color2", &ColorType::Color2, Omit::WhenEmpty)
            .Add("color3", &ColorType::Color3, Omit::WhenEmpty);
    }
    friend bool operator==(const ColorType&, const ColorType&) = default;
};

struct colorDataColor {
    std::string Name;
    ColorType Color;

    static gd::json::Fields<colorDataColor> describe() {
        return gd::json::Fields<colorDataColor>("colorDataColor")
            .Add("name", &colorDataColor::Name)
            .Add("color", &colorDataColor::Color);
    }
    friend bool operator==(const colorDataColor&, const colorDataColor&) = default;
};

struct ColorDataCategory {
    std::string Name;
    std::vector<colorDataColor> Colors;

    static gd::json::Fields<ColorDataCategory> describe() {
        using gd::json::Omit;
        return gd::json::Fields<ColorDataCategory>("ColorDataCategory")
            .Add("name", &ColorDataCategory::Name)
            .Add("colors", &ColorDataCategory::Colors, Omit::WhenEmpty);
    }
    friend bool operator==(const ColorDataCategory&, const ColorDataCategory&) = default;
};

struct ColorData {
    std::vector<ColorDataCategory> Categories;
    // Absent when the palette scene has no GoColorType child named "Default"; written as null.
    std::shared_ptr<ColorType> Default;

    static gd::json::Fields<ColorData> describe() {
        using gd::json::Omit;
        return gd::json::Fields<ColorData>("ColorData")
            .Add("categories", &ColorData::Categories, Omit::WhenEmpty)
            .Add("default", &ColorData::Default);
    }
};

// One node of the palette scene as the collector sees it: its name, its colours when it is a
// GoColorType, and its children in order.
struct PaletteNode {
    std::string name;
    std::optional<ColorType> color;
    std::vector<PaletteNode> children;
};

// The palette under the scene's root: a root child named "Default" that is a colour entry is the
// default (a later one replacing an earlier); every other root child is a category whose colour
// children are its entries, other children skipped. Nothing when there is no category.
std::optional<ColorData> Collect(const PaletteNode& root);

// The file's text: tab-indented JSON and one newline at the end.
gd::Result<std::string> Encode(const ColorData& palette);

// The palette read from a file's text: keys matched without regard to case, unknown keys skipped.
gd::Result<ColorData> Decode(std::string_view text);

} // namespace pkg::tools::colors
