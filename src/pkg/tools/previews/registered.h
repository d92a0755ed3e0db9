// GoTestPreviews, the registered root of the preview scene.
#pragma once

#include "pkg/nodes/base.h"
#include "pkg/tools/previews/previews.h"

namespace pkg::tools::previews {

// A tool class, so Ready runs in the editor too, where the generator does nothing. It extends
// Control directly: it has none of the node-base operations.
class GoTestPreviews : public nodes::Paired<GoTestPreviews, gd::Control> {
public:
    static gd::gdclass::ClassDescription describe();
    void Ready();
    // The engine's shortcut-input stage: "menu_pause" quits with code 0, outside the editor only.
    void ShortcutInput(gd::InputEvent event);

private:
    PreviewGenerator generator_;
};

} // namespace pkg::tools::previews
