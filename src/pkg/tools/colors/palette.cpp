// Collecting, writing and reading the colour palette.
#include "pkg/tools/colors/palette.h"

#include "internal/json/json.h"

namespace pkg::tools::colors {

// Turns a snapshot of the scene into palette records and moves those records to and from JSON
// text. Encode writes the record type that Collect builds and Decode gives back, so the describe
// functions of the records fix the keys in both directions.
std::optional<ColorData> Collect(const PaletteNode& root) {
    ColorData palette;
    bool any_category = false;
    for (const PaletteNode& child : root.children) {
        if (child.name == "Default") {
            if (child.color) {
                palette.Default = std::make_shared<ColorType>(*child.color);
            }
            // A child named "Default" never becomes a category, even without colours, so a scene
            // holding only that child yields nothing.
            continue;
        }
        any_category = true;
        ColorDataCategory category{child.name, {}};
        for (const PaletteNode& entry : child.children) {
            if (entry.color) {
                category.Colors.push_back({entry.name, *entry.color});
            }
        }
        palette.Categories.push_back(std::move(category));
    }
    if (!any_category) {
        return std::nullopt;
    }
    return palette;
}

gd::Result<std::string> Encode(const ColorData& palette) {
    std::string text = GD_TRY(gd::json::Write(palette, gd::json::kTabs));
    text += '\n';
    return text;
}

gd::Result<ColorData> Decode(std::string_view text) {
    return gd::json::Parse<ColorData>(text);
}

} // namespace pkg::tools::colors
