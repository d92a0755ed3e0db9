// Registration of GoTestPreviews: its ready step and its quit key.
#include "pkg/tools/previews/registered.h"

namespace pkg::tools::previews {

// Binds the preview scene's root to the engine and forwards its ready and shortcut steps to the
// generator. Each step attaches the node first, because the generator finds its grids and quits
// through it.
gd::gdclass::ClassDescription GoTestPreviews::describe() {
    gd::gdclass::Describe<GoTestPreviews> describe("GoTestPreviews", "Control");
    describe.Child("GameOver", &GoTestPreviews::GameOver);
    nodes::VirtualMethod(describe.Tool(), "Ready", &GoTestPreviews::Ready);
    return nodes::VirtualMethod(describe, "ShortcutInput", &GoTestPreviews::ShortcutInput).Done();
}

void GoTestPreviews::Ready() {
    generator_.Attach(Super());
    generator_.Ready(GameOver);
}

void GoTestPreviews::ShortcutInput(gd::InputEvent event) {
    generator_.Attach(Super());
    generator_.ShortcutInput(event);
}

} // namespace pkg::tools::previews
