// Registration of the palette tool's classes.
#include "pkg/tools/colors/registered.h"

#include "pkg/pkg.h"

namespace pkg::tools::colors {

// Describes the three palette classes to the engine and registers them through Init. The scene
// root forwards its Ready to a PaletteScene member, while the other two add no behaviour of their
// own.
gd::gdclass::ClassDescription GoColorsScene::describe() {
    gd::gdclass::Describe<GoColorsScene> describe("GoColorsScene", "Node");
    return nodes::VirtualMethod(describe.Tool(), "Ready", &GoColorsScene::Ready).Done();
}

void GoColorsScene::Ready() {
    // The scene must be given its node first, because its Ready takes no node argument.
    scene_.Attach(Super());
    scene_.Ready();
}

gd::gdclass::ClassDescription GoColorType::describe() {
    return gd::gdclass::Describe<GoColorType>("GoColorType", "Node")
        .Property("Color1", &GoColorType::Color1)
        .Property("Color2", &GoColorType::Color2)
        .Property("Color3", &GoColorType::Color3)
        .Done();
}

gd::gdclass::ClassDescription GoColorCategory::describe() {
    return gd::gdclass::Describe<GoColorCategory>("GoColorCategory", "Node").Done();
}

gd::Result<void> Init() {
    return RegisterInOrder<GoColorsScene, GoColorType, GoColorCategory>();
}

} // namespace pkg::tools::colors
