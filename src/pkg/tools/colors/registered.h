// The palette tool's registered classes: the scene root, an entry of three colours, a category.
#pragma once

#include "internal/base/result.h"
#include "pkg/nodes/base.h"
#include "pkg/tools/colors/colors.h"
#include "variant/Color/Color.h"

namespace pkg::tools::colors {

// The palette scene's root; a tool class, so Ready runs in the editor.
class GoColorsScene : public nodes::Paired<GoColorsScene, gd::Node> {
public:
    static gd::gdclass::ClassDescription describe();
    void Ready();

private:
    PaletteScene scene_;
};

// One palette entry: three colours, engine properties "color_1" to "color_3".
class GoColorType : public gd::gdclass::Extension<GoColorType, gd::Node> {
public:
    // A new entry holds transparent black in all three.
    gd::Color Color1;
    gd::Color Color2;
    gd::Color Color3;

    static gd::gdclass::ClassDescription describe();
};

// Marks a category node; the palette takes any root child as a category, whatever its class.
class GoColorCategory : public gd::gdclass::Extension<GoColorCategory, gd::Node> {
public:
    static gd::gdclass::ClassDescription describe();
};

// Registers, in this order: GoColorsScene, GoColorType, GoColorCategory. Stops at the first
// refusal and gives it.
gd::Result<void> Init();

} // namespace pkg::tools::colors
