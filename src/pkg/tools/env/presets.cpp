// Palette colour and fade preset choices of the environment tool.
#include "pkg/tools/env/presets.h"

#include <vector>

namespace pkg::tools::env {

// Builds the drop-down texts and resolves a picked text back to palette or preset data. ColorHint
// and ChooseColor share the " - " separator and must change together: category "Wood" with colour
// "Oak" is listed as "Default,Wood - Oak", and picking "Wood - Oak" splits back into the two
// names. The choices point into the palette or the preset table, so a colour entry is valid only
// as long as its palette.
std::string ColorHint(const colors::ColorData& palette) {
    std::string hint = "Default";
    for (const colors::ColorDataCategory& category : palette.Categories) {
        for (const colors::colorDataColor& color : category.Colors) {
            hint += ',';
            hint += category.Name;
            hint += " - ";
            hint += color.Name;
        }
    }
    return hint;
}

std::string FadeHint() {
    std::string hint;
    for (const FadePreset& preset : fadeOpts) {
        if (!hint.empty()) {
            hint += ',';
        }
        hint += preset.name;
    }
    return hint;
}

namespace {

// The parts are views into the text, which must outlive them. In "Wood - Oak" the separator is
// found at 4, so the next part starts at 7; a text without the separator gives one part, itself.
std::vector<std::string_view> SplitAll(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

} // namespace

ColorChoice ChooseColor(const colors::ColorData& palette, std::string_view choice) {
    if (palette.Categories.empty()) {
        return {};
    }
    if (choice.empty() || choice == "Default") {
        return {true, palette.Default.get()};
    }
    const std::vector<std::string_view> parts = SplitAll(choice, " - ");
    if (parts.size() != 2) {
        return {};
    }
    for (const colors::ColorDataCategory& category : palette.Categories) {
        if (category.Name != parts[0]) {
            continue;
        }
        for (const colors::colorDataColor& color : category.Colors) {
            if (color.Name == parts[1]) {
                return {true, &color.Color};
            }
        }
    }
    return {};
}

const fadeOptsData& ChooseFade(std::string_view name) noexcept {
    for (const FadePreset& preset : fadeOpts) {
        if (preset.name == name) {
            return preset.options;
        }
    }
    // The fallback relies on "No Fade" staying first in the table.
    return fadeOpts[0].options;
}

} // namespace pkg::tools::env
