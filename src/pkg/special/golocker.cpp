// GoLocker's registration, its zone and its "use" key.
#include "pkg/special/golocker.h"

#include "pkg/nodes/callable.h"
#include "variant/owned.h"

namespace pkg::special {

// Ties a zone, a hint and the "use" key to the inventory, which is reached by group calls. Ready
// hides the hint and, given a zone, connects two callables that show the hint on entry and hide
// it, with the inventory, on exit. Key presses arrive through ShortcutInput, which asks UsedNear
// for a fresh overlap check, so no "somebody is near" flag is kept. The free functions take their
// handles as arguments, and GoTable uses them too.
bool UsedNear(const gd::InputEvent& event, const gd::Area3D& zone) {
    if (event.is_null() || zone.is_null()) {
        return false;
    }
    // The first false rejects key repeats, so holding "use" switches once; the second accepts the
    // key with extra modifiers held.
    return event.is_action_pressed("use", false, false) && zone.has_overlapping_bodies();
}

void ShowHint(const gd::Sprite3D& hint, bool show) {
    if (!hint.is_null()) {
        hint.set_visible(show);
    }
}

gd::gdclass::ClassDescription GoLocker::describe() {
    auto describe = DescribeNode("GoLocker");
    describe.Child("Area3D", &GoLocker::Area3D).Child("Hint", &GoLocker::Hint);
    nodes::VirtualMethod(describe, "ShortcutInput", &GoLocker::ShortcutInput);
    nodes::VirtualMethod(describe, "Ready", &GoLocker::Ready);
    return describe.Done();
}

void GoLocker::Ready() {
    ShowHint(Hint, false);
    // Without a zone nothing is connected, and UsedNear answers false for a null zone, so the key
    // does nothing either.
    if (Area3D.is_null()) {
        return;
    }
    ConnectZone(Area3D,
                nodes::MakeCallable([this] { ShowHint(Hint, true); }, "GoLocker body_entered"),
                nodes::MakeCallable(
                    [this] {
                        ShowHint(Hint, false);
                        // The zone also reports its bodies leaving when the station itself
                        // leaves the tree; there is no tree then to find the group in.
                        if (Super().is_inside_tree()) {
                            CallGroup("inventory", "hide");
                        }
                    },
                    "GoLocker body_exited"));
}

void GoLocker::ShortcutInput(gd::InputEvent event) {
    if (UsedNear(event, Area3D)) {
        CallGroup("inventory", "switch");
    }
}

void ConnectZone(const gd::Area3D& zone, const gd::Callable::Function& entered,
                 const gd::Callable::Function& exited) {
    const auto connect = [&zone](std::string_view signal, const gd::Callable::Function& callable) {
        (void)zone.connect(signal, callable, 0);
    };
    connect("body_entered", entered);
    connect("body_exited", exited);
}

} // namespace pkg::special
