// The shared engine steps of the screens, menus and tools.
#include "pkg/ui/common/common.h"

#include "classdb/Input/Input.h"
#include "classdb/Viewport/Viewport.h"
#include "pkg/nodes/nodes.h"

#include <vector>

namespace pkg::ui::common {

bool ActionPressed(const gd::InputEvent& event, std::string_view action) {
    if (event.is_null()) {
        return false;
    }
    // The first false ignores key repeats, so a held key acts once; the second still matches when
    // extra modifiers are down.
    return event.is_action_pressed(action, false, false);
}

void SetLabelText(const gd::Label& label, std::string_view text) {
    label.set_text(text);
}

std::string LabelText(const gd::Label& label) {
    return gd::String::Take(label.get_text());
}

bool Connect(const gd::Object& object, const gd::String::Name& signal,
             const gd::Callable::Function& callable) {
    return object.connect(signal, callable, 0).ok();
}

void CaptureMouse() {
    gd::Input::singleton().set_mouse_mode(gd::enums::Input::MouseMode::MOUSE_MODE_CAPTURED);
}

void ShowMouse() {
    gd::Input::singleton().set_mouse_mode(gd::enums::Input::MouseMode::MOUSE_MODE_VISIBLE);
}

void MarkInputHandled(const gd::Node& node) {
    const gd::Viewport viewport = nodes::Viewport(node);
    // Without a viewport there is no input to mark, so the call does nothing.
    if (!viewport.is_null()) {
        viewport.set_input_as_handled();
    }
}

void FreeChildren(const gd::Node& node) {
    if (node.is_null()) {
        return;
    }
    // Collected first: removing a child renumbers the rest.
    std::vector<gd::Node> children;
    // False leaves out the engine's internal children. get_child below must pass the same value,
    // or the indexes would not match this count.
    const std::int32_t count = node.get_child_count(false);
    // A negative count cast to size_t would become a huge reservation, so it is treated as 0.
    children.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (std::int32_t index = 0; index < count; ++index) {
        children.push_back(node.get_child(index, false));
    }
    for (const gd::Node& child : children) {
        if (child.is_null()) {
            continue;
        }
        // Detaching first empties the node at once, while queue_free deletes the child only at the
        // end of the frame; new children can be added straight after this call.
        node.remove_child(child);
        child.queue_free();
    }
}

} // namespace pkg::ui::common
