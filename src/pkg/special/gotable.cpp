// GoTable's registration, its zone and its "use" key.
#include "pkg/special/gotable.h"

#include "classdb/Input/Input.h"
#include "pkg/nodes/callable.h"
#include "pkg/special/golocker.h"

namespace pkg::special {

// Opens and closes a screen at a station and switches the HUD and the mouse mode with it.
// ShortcutInput toggles between Open and Close, and a body leaving the zone runs Close as well.
// The screen's own visibility, read by ScreenVisible, is the open or closed state, so there is no
// separate flag to keep in step.
gd::gdclass::ClassDescription GoTable::describe() {
    auto describe = DescribeNode("GoTable");
    describe.Child("Area3D", &GoTable::Area3D)
        .Child("Hint", &GoTable::Hint)
        .Child("UI", &GoTable::UI);
    nodes::VirtualMethod(describe, "ShortcutInput", &GoTable::ShortcutInput);
    nodes::VirtualMethod(describe, "Ready", &GoTable::Ready);
    return describe.Done();
}

void GoTable::Ready() {
    ShowHint(Hint, false);
    // Hidden directly and not through Close, so loading the station leaves the HUD and the mouse
    // mode as they are.
    if (UI != nullptr) {
        UI->Super().hide();
    }
    if (Area3D.is_null()) {
        return;
    }
    ConnectZone(Area3D,
                nodes::MakeCallable([this] { ShowHint(Hint, true); }, "GoTable body_entered"),
                nodes::MakeCallable(
                    [this] {
                        ShowHint(Hint, false);
                        // Runs whether or not the screen was open, so a body leaving also shows
                        // the HUD and captures the mouse.
                        Close();
                    },
                    "GoTable body_exited"));
}

void GoTable::ShortcutInput(gd::InputEvent event) {
    if (!UsedNear(event, Area3D)) {
        return;
    }
    // Without a UI node ScreenVisible stays false, so "use" takes the Open branch and leaving the
    // zone is what runs Close.
    if (ScreenVisible()) {
        Close();
    } else {
        Open();
    }
}

bool GoTable::ScreenVisible() const {
    return UI != nullptr && UI->Super().is_visible();
}

void GoTable::Open() {
    if (UI != nullptr) {
        UI->Super().show();
    }
    CallGroup("go_hud", "hide");
    gd::Input::singleton().set_mouse_mode(gd::enums::Input::MouseMode::MOUSE_MODE_VISIBLE);
}

void GoTable::Close() {
    if (UI != nullptr) {
        UI->Super().hide();
    }
    // Closing as the station leaves the tree (its zone reports the bodies leaving) finds no tree
    // to reach the HUD through.
    if (!Super().is_inside_tree()) {
        return;
    }
    CallGroup("go_hud", "show");
    gd::Input::singleton().set_mouse_mode(gd::enums::Input::MouseMode::MOUSE_MODE_CAPTURED);
}

} // namespace pkg::special
