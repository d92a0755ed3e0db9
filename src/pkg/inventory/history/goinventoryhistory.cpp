// GoInventoryHistory's registration, its lines and its two ways to close.
#include "pkg/inventory/history/goinventoryhistory.h"

#include "classdb/Label/Label.h"
#include "pkg/nodes/callable.h"
#include "pkg/ui/common/common.h"

namespace pkg::inventory::history {

// Shows history lines as labels in one container and opens and closes the panel around them. Show
// makes the panel visible and calls get_history on the controller group; lines come in through
// Data, which drops the oldest labels before it appends new ones. The exit button wired in Ready
// and the menu_pause action both just hide the panel, so its labels are still there at the next
// Show.
gd::gdclass::ClassDescription GoInventoryHistory::describe() {
    auto describe = DescribeNode("GoInventoryHistory");
    describe.Child("History", &GoInventoryHistory::History)
        .Child("ExitButton", &GoInventoryHistory::ExitButton);
    nodes::VirtualMethod(describe, "Ready", &GoInventoryHistory::Ready);
    nodes::VirtualMethod(describe, "ShortcutInput", &GoInventoryHistory::ShortcutInput);
    return describe.Method("Data", &GoInventoryHistory::Data)
        .Method("Show", &GoInventoryHistory::Show)
        .Done();
}

void GoInventoryHistory::Ready() {
    AddToGroup("history");
    if (ExitButton.is_null()) {
        log_.Error("ExitButton not ok");
        return;
    }
    // The press handler keeps the instance id, not a pointer, and looks the panel up when pressed;
    // if the panel is gone, the press does nothing.
    const std::uint64_t id = Super().get_instance_id();
    if (!ui::common::Connect(ExitButton, "pressed",
                             nodes::MakeCallable(
                                 [id] {
                                     if (auto* self = gd::Object::Find<GoInventoryHistory>(
                                             gd::ObjectID{id})) {
                                         self->Super().hide();
                                     }
                                 },
                                 "GoInventoryHistory exit"))) {
        log_.Error("ExitButton connect failed");
    }
}

void GoInventoryHistory::Show() {
    Super().show();
    CallGroup("controller", "get_history");
}

void GoInventoryHistory::Data(std::vector<std::string> lines) {
    if (History.is_null() || lines.empty()) {
        return;
    }
    // Only the newest kMaxLines of this answer can stay at all.
    const std::size_t first = lines.size() > kMaxLines ? lines.size() - kMaxLines : 0;
    std::int32_t count = History.get_child_count(false);
    const std::size_t adding = lines.size() - first;
    // With 150 labels held and 80 lines to add, the 30 oldest go and 120 + 80 = 200 remain. With
    // 250 lines, first is 50 and adding is 200, so every old label goes.
    while (count > 0 && static_cast<std::size_t>(count) + adding > kMaxLines) {
        const gd::Node oldest = History.get_child(0, false);
        // Taken out at once because queue_free waits: left in place, the same node would be child
        // 0 again on the next pass.
        History.remove_child(oldest);
        oldest.queue_free();
        --count;
    }
    for (std::size_t index = first; index < lines.size(); ++index) {
        const gd::Label label = gd::Object::Make<gd::Label>();
        if (label.is_null()) {
            log_.Error("Label not made");
            return;
        }
        History.add_child(label, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        ui::common::SetLabelText(label, lines[index]);
    }
}

void GoInventoryHistory::ShortcutInput(gd::InputEvent event) {
    const gd::Control node = Super();
    // A hidden panel returns before the event is marked as handled, which leaves the key to other
    // nodes.
    if (!ui::common::ActionPressed(event, "menu_pause") || !node.is_visible()) {
        return;
    }
    node.hide();
    ui::common::MarkInputHandled(node);
}

} // namespace pkg::inventory::history
