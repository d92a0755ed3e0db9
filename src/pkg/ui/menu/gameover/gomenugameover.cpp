// GoMenuGameOver's registration, its continue button and its result.
#include "pkg/ui/menu/gameover/gomenugameover.h"

#include "classdb/Button/Button.h"
#include "classdb/Label/Label.h"
#include "pkg/inventory/grid/goitemgrid.h"
#include "pkg/nodes/callable.h"
#include "pkg/ui/common/common.h"

namespace pkg::ui::menu::gameover {

// Shows the result of a match and leads back to the lobby. `Ready` connects the continue button
// once; `SetState` later shows the menu, frees the mouse and fills in the label and the rewards.
// Pressing the button runs `Continue`, which asks the "controller" group for the lobby, hides the
// menu and captures the mouse again.
gd::gdclass::ClassDescription GoMenuGameOver::describe() {
    auto describe = DescribeNode("GoMenuGameOver");
    describe.Child("Menu", &GoMenuGameOver::Menu);
    nodes::VirtualMethod(describe, "Ready", &GoMenuGameOver::Ready);
    return describe.Method("SetState", &GoMenuGameOver::SetState).Done();
}

void GoMenuGameOver::Ready() {
    const gd::Node node = nodes::ChildAt(Menu, "%ButtonContinue");
    if (node.is_null()) {
        log_.Error("Ready btn not ok");
        Exit();
        return;
    }
    const gd::Button button = gd::Object::Cast<gd::Button>(node);
    if (button.is_null()) {
        log_.Error("ButtonContinue not ok");
        Exit();
        return;
    }
    // The connection holds the object id, not `this`: a press that arrives after the menu is gone
    // finds nothing and does nothing.
    const std::uint64_t id = Super().get_instance_id();
    (void)ui::common::Connect(button, "pressed",
                              nodes::MakeCallable(
                                  [id] {
                                      if (auto* self =
                                              gd::Object::Find<GoMenuGameOver>(gd::ObjectID{id})) {
                                          self->Continue();
                                      }
                                  },
                                  "GoMenuGameOver continue"));
}

void GoMenuGameOver::Continue() {
    CallGroup("controller", "levels_change_send", "lobby", "easy");
    Super().hide();
    ui::common::CaptureMouse();
}

// The menu and the mouse come first, so a missing label or reward grid is logged but still leaves
// the player a visible screen with its continue button. Unlike in `Ready`, no failure here calls
// `Exit`.
void GoMenuGameOver::SetState(bool won, std::shared_ptr<pkg::items::Items> prize) {
    Super().show();
    ui::common::ShowMouse();
    const gd::Node labelNode = nodes::ChildAt(Menu, "%LabelWin");
    if (labelNode.is_null()) {
        log_.Error("lbl not ok");
        return;
    }
    const gd::Label label = gd::Object::Cast<gd::Label>(labelNode);
    if (label.is_null()) {
        log_.Error("labelWin not ok");
        return;
    }
    ui::common::SetLabelText(label, won ? "YOU WIN" : "YOU LOSE");
    const gd::Node rewardsNode = nodes::ChildAt(Menu, "%Rewards");
    if (rewardsNode.is_null()) {
        log_.Error("rewardsNode is nil");
        return;
    }
    auto [rewards, matched] = gd::Object::As<inventory::grid::GoItemGrid*>(rewardsNode);
    if (!matched || rewards == nullptr) {
        log_.Error("rewards not ok");
        return;
    }
    // Cleared before the prize is looked at, so a match without one does not show the rewards of
    // the match before.
    rewards->Clear();
    if (prize == nullptr) {
        return;
    }
    // Each kind is added only when it has items, so a prize of bases alone makes a single call to
    // the grid.
    if (!prize->Heads.empty()) {
        rewards->AddItemsHeads(prize->Heads);
    }
    if (!prize->Holders.empty()) {
        rewards->AddItemsHolders(prize->Holders);
    }
    if (!prize->Bases.empty()) {
        rewards->AddItemsBases(prize->Bases);
    }
}

} // namespace pkg::ui::menu::gameover
