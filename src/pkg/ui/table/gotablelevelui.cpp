// GoTableLevelUI's registration, its label and its button.
#include "pkg/ui/table/gotablelevelui.h"

#include "classdb/Label/Label.h"
#include "pkg/nodes/callable.h"
#include "pkg/ui/common/common.h"

namespace pkg::ui::table {

// Shows one level as a button with a two-line label and reports its press through SignalSelect.
// Ready fills the label and connects the button to pressed, which marks this entry as chosen and
// then emits. ResetState and SelectedState set the button's disabled and pressed flags as a pair,
// so an entry is either free to press or held down.
gd::gdclass::ClassDescription GoTableLevelUI::describe() {
    gd::gdclass::Describe<GoTableLevelUI> describe("GoTableLevelUI", "BoxContainer");
    describe.Child("UI", &GoTableLevelUI::UI)
        .Signal("SignalSelect", &GoTableLevelUI::SignalSelect)
        .Property("Path", &GoTableLevelUI::Path)
        .Property("Name", &GoTableLevelUI::Name);
    nodes::VirtualMethod(describe, "Ready", &GoTableLevelUI::Ready);
    return describe.Method("ResetState", &GoTableLevelUI::ResetState)
        .Method("SelectedState", &GoTableLevelUI::SelectedState)
        .Done();
}

void GoTableLevelUI::Ready() {
    // An entry lacking either text is left as it is: no label text, no connection and no error.
    if (Path.empty() || Name.empty()) {
        return;
    }
    const gd::Node node = nodes::ChildAt(UI, "%LevelName");
    if (node.is_null()) {
        log_.Error("GetNodeOrNull is nil");
        nodes::Exit(Super());
        return;
    }
    const gd::Label label = gd::Object::Cast<gd::Label>(node);
    if (label.is_null()) {
        log_.Error("node not ok");
        nodes::Exit(Super());
        return;
    }
    levelName = label.get_instance_id();
    // Path "level5" with Name "Carrier" reads "Carrier" on the first line and "level5" on the
    // second.
    ui::common::SetLabelText(label, Name + "\n" + Path);
    const std::uint64_t id = Super().get_instance_id();
    (void)ui::common::Connect(UI, "pressed",
                              nodes::MakeCallable(
                                  [id] {
                                      if (auto* self =
                                              gd::Object::Find<GoTableLevelUI>(gd::ObjectID{id})) {
                                          self->pressed();
                                      }
                                  },
                                  "GoTableLevelUI press"));
}

void GoTableLevelUI::pressed() {
    // Marked before the signal goes out, since the table's handler resets only the other entries.
    SelectedState();
    SignalSelect.Emit(true);
}

void GoTableLevelUI::ResetState() {
    if (UI.is_null()) {
        return;
    }
    UI.set_disabled(false);
    // The no-signal setter keeps this change from emitting the button's toggled signal.
    UI.set_pressed_no_signal(false);
}

void GoTableLevelUI::SelectedState() {
    if (UI.is_null()) {
        return;
    }
    // Disabled while chosen, so the same level cannot be pressed again until ResetState.
    UI.set_disabled(true);
    UI.set_pressed_no_signal(true);
}

} // namespace pkg::ui::table
