// GoItemGridSlot's registration, its set-up on ready, its picture and its keys.
#include "pkg/inventory/grid/goitemgridslot.h"

#include "pkg/inventory/grid/cache.h"
#include "pkg/items/items.h"
#include "pkg/nodes/callable.h"
#include "pkg/ui/common/common.h"

namespace pkg::inventory::grid {

namespace {

// Shows one part as a button with picture, tooltip and tint, and turns the sell and upgrade keys
// into signals while the mouse is over it. Init stores the values and Ready applies them. If the
// picture file is missing, Ready joins the waiting group and asks the renderer for it; the
// renderer answers through CheckPreview once the file is written. The button's enter and exit
// signals keep hovered up to date, and ShortcutInput acts on that flag alone.
constexpr std::string_view kWaiting = "previews_parts";
// Both group names are repeated as literals in GoPreviewParts, which joins this one and calls the
// other; they have to stay equal.
constexpr std::string_view kMaker = "previews_parts_maker";

} // namespace

gd::gdclass::ClassDescription GoItemGridSlot::describe() {
    gd::gdclass::Describe<GoItemGridSlot> describe("GoItemGridSlot", "BoxContainer");
    describe
        .Child("ColorRect", &GoItemGridSlot::ColorRect,
               gd::gdclass::Children<SlotTint>().Child("Button", &SlotTint::Button))
        .Property("ID", &GoItemGridSlot::ID)
        .Signal("SignalUpgrade", &GoItemGridSlot::SignalUpgrade)
        .Signal("SignalDestroy", &GoItemGridSlot::SignalDestroy);
    nodes::VirtualMethod(describe, "Ready", &GoItemGridSlot::Ready);
    nodes::VirtualMethod(describe, "ShortcutInput", &GoItemGridSlot::ShortcutInput);
    return describe.Method("CheckPreview", &GoItemGridSlot::CheckPreview)
        .Method("Init", &GoItemGridSlot::Init)
        .Done();
}

// Nothing is applied or validated here. Ready does both, once, so a model set later would keep the
// old modelAccepted.
void GoItemGridSlot::Init(std::string model_, std::string tooltip_, std::uint32_t quality_,
                          std::function<void()> onPressed_) {
    model = std::move(model_);
    tooltip = std::move(tooltip_);
    quality = quality_;
    onPressed = std::move(onPressed_);
}

void GoItemGridSlot::Ready() {
    const gd::BoxContainer node = Super();
    // A slot without a model removes itself.
    if (model.empty()) {
        node.queue_free();
        return;
    }
    const gd::Button& button = ColorRect.Button;
    if (button.is_null() || ColorRect.is_null()) {
        log_.Error("slot has no ColorRect/Button");
        return;
    }
    button.set_tooltip_text(tooltip);
    button.set_disabled(true);
    if (onPressed) {
        (void)ui::common::Connect(button, "pressed",
                                  nodes::MakeCallable(onPressed, "GoItemGridSlot press"));
        button.set_disabled(false);
    }
    // Quality 1 tints white and 2 green, both at 0.2 alpha; other values keep the scene's colour.
    if (quality == 1 || quality == 2) {
        ColorRect.set_color(quality == 1 ? gd::Color{1, 1, 1, 0.2f} : gd::Color{0, 1, 0, 0.2f});
    }
    const std::uint64_t id = node.get_instance_id();
    (void)ui::common::Connect(button, "mouse_entered",
                              nodes::MakeCallable(
                                  [id] {
                                      if (auto* self =
                                              gd::Object::Find<GoItemGridSlot>(gd::ObjectID{id})) {
                                          self->hovered = true;
                                      }
                                  },
                                  "GoItemGridSlot hover"));
    (void)ui::common::Connect(button, "mouse_exited",
                              nodes::MakeCallable(
                                  [id] {
                                      if (auto* self =
                                              gd::Object::Find<GoItemGridSlot>(gd::ObjectID{id})) {
                                          self->hovered = false;
                                      }
                                  },
                                  "GoItemGridSlot leave"));
    // The model names a scene and a file: a name from the server that could reach elsewhere
    // gets no picture and asks for none.
    if (gd::Result<void> valid = pkg::items::ValidateModel(model); !valid) {
        log_.Err("model " + model, valid.error());
        return;
    }
    // Set only after validation, as CheckPreview relies on it before building a path from model. A
    // refused model still has its tooltip, tint and handler by now.
    modelAccepted = true;
    if (!readPicture()) {
        // Joined before the request goes out, so the answer cannot miss this slot.
        nodes::AddToGroup(node, std::string(kWaiting));
        nodes::CallGroup(node, std::string(kMaker), "make", model);
    }
}

void GoItemGridSlot::leaveWaiting() {
    const gd::BoxContainer node = Super();
    const gd::String::Name group(kWaiting);
    // The engine reports an error when a node leaves a group it is not in, and a slot whose
    // picture was cached never joined.
    if (node.is_in_group(group)) {
        node.remove_from_group(group);
    }
}

bool GoItemGridSlot::readPicture() {
    const std::string path = PartPicturePath(model);
    if (!FileExists(path)) {
        return false;
    }
    leaveWaiting();
    const gd::ImageTexture texture = LoadPicture(path);
    // Still true, because the file exists: a picture that does not load leaves the slot without an
    // icon and is not requested again.
    if (texture.is_null() || ColorRect.Button.is_null()) {
        return true;
    }
    ColorRect.Button.set_button_icon(texture);
    return true;
}

void GoItemGridSlot::CheckPreview(std::string name) {
    // The announcement goes to the whole waiting group, so a slot waiting for "heads/a" has to
    // ignore "heads/b".
    if (name.empty() || model.empty() || name != model || !modelAccepted) {
        return;
    }
    leaveWaiting();
    (void)readPicture();
}

void GoItemGridSlot::ShortcutInput(gd::InputEvent event) {
    if (!hovered || sold) {
        return;
    }
    if (ui::common::ActionPressed(event, "tower_sell")) {
        // Set before the signal, so an event arriving while its handlers run cannot sell the part
        // twice.
        sold = true;
        SignalDestroy.Emit();
        const gd::BoxContainer node = Super();
        node.hide();
        node.queue_free();
        return;
    }
    // Unlike a sale this leaves the slot as it is, so the key can be used again.
    if (ui::common::ActionPressed(event, "tower_upgrade")) {
        SignalUpgrade.Emit();
    }
}

} // namespace pkg::inventory::grid
