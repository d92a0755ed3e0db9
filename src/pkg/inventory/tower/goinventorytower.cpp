// GoInventoryTower's and GoInventoryTowerPreview's registration, the panel's filling and the
// preview's capture.
#include "pkg/inventory/tower/goinventorytower.h"

#include "classdb/Button/Button.h"
#include "classdb/Image/Image.h"
#include "classdb/Label/Label.h"
#include "classdb/LineEdit/LineEdit.h"
#include "classdb/PackedScene/PackedScene.h"
#include "pkg/inventory/grid/goitemgrid.h"
#include "pkg/inventory/grid/goitemgridslot.h"
#include "pkg/inventory/parts/goinventoryparts.h"
#include "pkg/nodes/callable.h"
#include "pkg/objects/objects.h"
#include "pkg/objects/paths.h"
#include "pkg/ui/common/common.h"
#include "variant/Callable/Callable.h"
#include "variant/Error/Error.h"

namespace pkg::inventory::tower {

namespace {

// Slot 2 gives "%Slot2", the scene-unique name of the node that holds the part. fillSlot appends
// "Delete" to the same text to reach that slot's button, "%Slot2Delete".
std::string SlotName(std::int64_t slot) {
    std::string name = "%Slot";
    name += std::to_string(slot);
    return name;
}

} // namespace

// The overall Error flag decides alone: when it is false, the slot flags are not read. Otherwise
// each failing slot adds a line, and Energy and Lift are looked at only under a failing base. A
// tower whose base fails on Energy alone gives "NOT READY\nbase\nbase Energy\n".
Readiness DescribeReadiness(const pkg::tower::TowerErrors& errors) {
    if (!errors.Error) {
        return {"READY", true};
    }
    std::string text = "NOT READY\n";
    if (errors.SlotHead.Error) {
        text += "head\n";
    }
    if (errors.SlotHolder.Error) {
        text += "holder\n";
    }
    if (errors.SlotBase.Error) {
        text += "base\n";
        if (errors.SlotBase.Energy) {
            text += "base Energy\n";
        }
        if (errors.SlotBase.Lift) {
            text += "base Lift\n";
        }
    }
    return {std::move(text), false};
}

// ---- the preview ---------------------------------------------------------------------------

gd::gdclass::ClassDescription GoInventoryTowerPreview::describe() {
    auto describe = DescribeNode("GoInventoryTowerPreview");
    DescribeStage(describe);
    nodes::VirtualMethod(describe, "Ready", &GoInventoryTowerPreview::Ready);
    nodes::VirtualMethod(describe, "Process", &GoInventoryTowerPreview::Process);
    return describe.Method("Clear", &GoInventoryTowerPreview::Clear)
        .Method("Set", &GoInventoryTowerPreview::Set)
        .Done();
}

void GoInventoryTowerPreview::Ready() {
    MakeTowerFolders();
}

// Starts a render only for a tower with a head, a holder and a base. For anything else, null
// included, it just turns processing off and leaves the builder's present model alone, so the
// caller has to call Clear first if the old model must go.
void GoInventoryTowerPreview::Set(std::shared_ptr<pkg::tower::Tower> record) {
    tower = std::move(record);
    scenes::towers::builder::GoTowerBuilder* builder = SubViewportContainer.SubViewport.Tower;
    const bool complete = tower != nullptr && tower->SlotHead != nullptr &&
                          tower->SlotHolder != nullptr && tower->SlotBase != nullptr;
    if (complete && builder != nullptr) {
        builder->Init(tower, true, false);
        // Armed again for each tower, so that Process lets one frame pass between the builder
        // being done and the capture.
        timeout = true;
        Super().set_process(true);
        return;
    }
    Super().set_process(false);
}

// Processing goes off before the builder is emptied, so a capture still pending for the earlier
// tower cannot save an empty stage under that tower's ID.
void GoInventoryTowerPreview::Clear() {
    Super().set_process(false);
    if (scenes::towers::builder::GoTowerBuilder* builder = SubViewportContainer.SubViewport.Tower) {
        builder->Clear();
    }
}

void GoInventoryTowerPreview::stop() {
    Super().set_process(false);
}

// Makes one capture attempt per Set. The returns before the capture leave processing on and wait
// for another frame; from the capture onwards every way out calls stop, so a failure is logged
// once and not repeated each frame.
void GoInventoryTowerPreview::Process(double) {
    scenes::towers::builder::GoTowerBuilder* builder = SubViewportContainer.SubViewport.Tower;
    // The builder may need several frames to finish, and tower is null in frames that run before
    // the first Set.
    if (builder == nullptr || !builder->IsInitDone() || tower == nullptr) {
        return;
    }
    // The viewport's texture holds what was last drawn. If the builder is first seen done in frame
    // N, this call only clears the flag, the finished model is drawn at the end of N, and frame
    // N+1 captures it.
    if (timeout) {
        timeout = false;
        return;
    }
    const gd::Image image = CaptureStage(SubViewportContainer);
    if (image.is_null()) {
        log_.Error("viewport image is nil");
        stop();
        return;
    }
    const gd::Result<std::string> path = objects::TowerPreviewPath(tower->ID);
    if (!path) {
        log_.Err("save image", path.error());
        stop();
        return;
    }
    // Repeated although Ready has done it, because the folders may have been removed since and
    // save_png needs them to exist.
    MakeTowerFolders();
    if (const gd::Result<void> saved = image.save_png(path.value()); !saved) {
        log_.Err("save image", saved.error());
        stop();
        return;
    }
    // Called only after the file is written, so that the group's members find the new picture when
    // they look for this ID.
    CallGroup("previews_towers", "check_preview", tower->ID);
    stop();
}

// ---- the panel -----------------------------------------------------------------------------

gd::gdclass::ClassDescription GoInventoryTower::describe() {
    auto describe = DescribeNode("GoInventoryTower");
    describe.Child("UI", &GoInventoryTower::UI)
        .Property("ID", &GoInventoryTower::ID)
        .Signal("SignalClose", &GoInventoryTower::SignalClose)
        .Signal("SignalRename", &GoInventoryTower::SignalRename)
        .Signal("SignalFreeSlot", &GoInventoryTower::SignalFreeSlot)
        .Signal("SignalItemToSlot", &GoInventoryTower::SignalItemToSlot)
        .Signal("SignalItemUpgrade", &GoInventoryTower::SignalItemUpgrade)
        .Signal("SignalItemDestroy", &GoInventoryTower::SignalItemDestroy);
    nodes::VirtualMethod(describe, "Ready", &GoInventoryTower::Ready);
    nodes::VirtualMethod(describe, "ShortcutInput", &GoInventoryTower::ShortcutInput);
    return describe.Method("Fill", &GoInventoryTower::FillForm)
        .Method("ItemsUpdated", &GoInventoryTower::ItemsUpdated)
        .Method("SetResources", &GoInventoryTower::SetResources)
        .Done();
}

// Finds the parts panel, passes its three signals on as the tower panel's own, then wires the
// return button. ItemsUpdated and SetResources depend on the id stored here.
void GoInventoryTower::Ready() {
    const gd::Node node = nodes::ChildAt(UI, "%Parts");
    if (node.is_null()) {
        log_.Error("partsNode not found");
        Exit();
        return;
    }
    auto [panel, matched] = gd::Object::As<parts::GoInventoryParts*>(node);
    if (!matched || panel == nullptr) {
        log_.Error("partsNode not GoInventoryParts");
        Exit();
        return;
    }
    // The id is kept instead of the pointer, so that a panel freed later is simply not found and
    // no dangling pointer is used.
    parts = node.get_instance_id();
    const std::uint64_t self = Super().get_instance_id();
    // Builds the handler for one of the panel's string signals, chosen by member pointer. It
    // captures the object id and not this, so an emission that arrives after the tower panel is
    // freed finds no object and does nothing.
    const auto forward = [self](gd::Signal::Solo<std::string> GoInventoryTower::*signal) {
        return gd::Callable::New(std::function<void(std::string)>([self, signal](std::string id) {
            if (GoInventoryTower* panel = gd::Object::Find<GoInventoryTower>(gd::ObjectID{self})) {
                (panel->*signal).Emit(std::move(id));
            }
        }));
    };
    // Two of the signals change name on the way: SignalDestroy becomes SignalItemDestroy and
    // SignalUpgrade becomes SignalItemUpgrade. The item id passes through unchanged.
    for (const auto& [from, to] :
         {std::pair{&panel->SignalItemToSlot, &GoInventoryTower::SignalItemToSlot},
          std::pair{&panel->SignalDestroy, &GoInventoryTower::SignalItemDestroy},
          std::pair{&panel->SignalUpgrade, &GoInventoryTower::SignalItemUpgrade}}) {
        if (const gd::ErrorCode::Code attached = from->Attach(forward(to));
            attached != gd::ErrorCode::Code::Ok) {
            log_.Err("Signal.Attach", gd::ErrorCode::Text(attached));
            return;
        }
    }
    if (gd::Result<void> connected = objects::ButtonOnPressed(
            UI, "%ButtonReturn",
            [self] {
                if (GoInventoryTower* panel =
                        gd::Object::Find<GoInventoryTower>(gd::ObjectID{self})) {
                    panel->SignalClose.Emit();
                }
            });
        !connected) {
        log_.Err("ButtonOnPressed ButtonReturn", connected.error());
        Exit();
    }
}

// A hidden panel must leave the event alone, or it would use up the pause key while another screen
// is showing. The panel does not hide itself; it only emits SignalClose.
void GoInventoryTower::ShortcutInput(gd::InputEvent event) {
    if (!ui::common::ActionPressed(event, "menu_pause") || !Super().is_visible()) {
        return;
    }
    // Marked before the emit, while the panel is still in the tree, since a listener of
    // SignalClose may remove it.
    ui::common::MarkInputHandled(Super());
    SignalClose.Emit();
}

void GoInventoryTower::emitFreeSlot(std::int64_t slot) {
    SignalFreeSlot.Emit(slot);
}

std::int64_t GoInventoryTower::FillForm(std::shared_ptr<pkg::tower::Tower> record) {
    gd::Result<void> filled = Fill(std::move(record));
    return filled ? 0 : 1;
}

// Works in a fixed order: ID, ID label, name, the three slots, preview, readiness text. Nothing is
// rolled back, so after an error the later parts of the panel still show the tower filled before.
gd::Result<void> GoInventoryTower::Fill(std::shared_ptr<pkg::tower::Tower> record) {
    if (record == nullptr) {
        return gd::Error("tower is nil");
    }
    // Set ahead of all node lookups, so ID already names the new tower even when a later step
    // fails.
    ID = record->ID;
    const gd::Node labelNode = nodes::ChildAt(UI, "%LabelID");
    if (labelNode.is_null()) {
        return gd::Error("nodeID GetNodeOrNull is nil");
    }
    const gd::Label label = gd::Object::Cast<gd::Label>(labelNode);
    if (label.is_null()) {
        return gd::Error("labelID As Label is not ok");
    }
    ui::common::SetLabelText(label, record->ID);
    GD_TRY(fillName(*record));
    struct Part {
        std::string model;
        std::string tooltip;
        std::uint32_t quality = 0;
    };
    // Reduces whatever the slot holds to the same three values. An empty slot becomes a Part with
    // an empty model, which fillSlot takes as the sign to show nothing.
    const auto partOf = [](const auto& item) {
        return item == nullptr ? Part{} : Part{item->Model, item->GetTooltip(), item->Quality};
    };
    // The order fixes the slot numbers: 1 is the head, 2 the holder, 3 the base. SignalFreeSlot
    // carries these same numbers.
    const Part slots[] = {partOf(record->SlotHead), partOf(record->SlotHolder),
                          partOf(record->SlotBase)};
    // Slots count from 1 and the array from 0, so slot 3 reads slots[2]. A failure gets the slot
    // number in front, as in "fillSlot 2 nodeSlot GetNodeOrNull is nil".
    for (std::int64_t slot = 1; slot <= 3; ++slot) {
        const Part& part = slots[slot - 1];
        if (gd::Result<void> filled = fillSlot(slot, part.model, part.tooltip, part.quality);
            !filled) {
            std::string message = "fillSlot ";
            message += std::to_string(slot);
            message += ' ';
            message += filled.error().message();
            return gd::Error(std::move(message));
        }
    }
    const gd::Node previewNode = nodes::ChildAt(UI, "%TowerPreview");
    if (previewNode.is_null()) {
        return gd::Error("node TowerPreview not found");
    }
    auto [preview, matched] = gd::Object::As<GoInventoryTowerPreview*>(previewNode);
    if (!matched || preview == nullptr) {
        return gd::Error("towerPreview AS GoPreviewTower is not ok");
    }
    // Clear has to come first: Set does not touch the builder for an incomplete tower, and the
    // previous tower's model would stay on the stage.
    preview->Clear();
    // The pointer is copied, not moved, because fillReady still uses the record afterwards.
    preview->Set(record);
    return fillReady(*record);
}

gd::Result<void> GoInventoryTower::fillName(const pkg::tower::Tower& record) {
    const gd::Node node = nodes::ChildAt(UI, "%TextName");
    if (node.is_null()) {
        return gd::Error("nodeName GetNodeOrNull is nil");
    }
    const gd::LineEdit field = gd::Object::Cast<gd::LineEdit>(node);
    if (field.is_null()) {
        return gd::Error("textName AS LineEdit is not ok");
    }
    // Done before the check for an existing handler, so that every fill refreshes the text while
    // the handler is connected only once per field.
    field.set_text(record.Name);
    if (node.get_instance_id() == nameConnected) {
        return {};
    }
    const std::uint64_t self = Super().get_instance_id();
    (void)ui::common::Connect(
        field, "focus_exited",
        nodes::MakeCallable(
            [self] {
                GoInventoryTower* panel = gd::Object::Find<GoInventoryTower>(gd::ObjectID{self});
                if (panel == nullptr) {
                    return;
                }
                // The field is looked up again when focus leaves it, so the text sent is what it
                // holds at that moment. It is not compared with the earlier name: leaving the
                // field unedited emits SignalRename too.
                const gd::LineEdit current =
                    gd::Object::Cast<gd::LineEdit>(nodes::ChildAt(panel->UI, "%TextName"));
                if (current.is_null()) {
                    return;
                }
                panel->SignalRename.Emit(gd::String::Take(current.get_text()));
            },
            "GoInventoryTower TextName"));
    nameConnected = node.get_instance_id();
    return {};
}

// Both the Delete button and the holder are found before anything changes, so a missing node
// leaves the slot as it was. Then the old content is freed and, unless the model is empty, a new
// item slot is put in its place.
gd::Result<void> GoInventoryTower::fillSlot(std::int64_t slot, const std::string& model,
                                            const std::string& tooltip, std::uint32_t quality) {
    const std::string name = SlotName(slot);
    gd::Result<gd::Button> deleteButton = objects::GetButton(UI, name + "Delete");
    if (!deleteButton) {
        // The case is told apart by the exact text of GetButton's error. If that wording changes,
        // a node of the wrong type would be reported as missing.
        return gd::Error(deleteButton.error().message() == "AS Button is not ok"
                             ? "nodeSlotButtonDelete AS Button is not ok"
                             : "nodeSlotDelete GetNodeOrNull is nil");
    }
    const gd::Node holder = nodes::ChildAt(UI, name);
    if (holder.is_null()) {
        return gd::Error("nodeSlot GetNodeOrNull is nil");
    }
    ui::common::FreeChildren(holder);
    const gd::Button button = deleteButton.value();
    // An empty slot is a success: the holder stays without children and Delete is disabled, since
    // there is nothing to free.
    if (model.empty()) {
        button.set_disabled(true);
        return {};
    }
    const gd::PackedScene& scene = grid::SlotScene();
    // A null scene gives a null root, which then fails the type check below and returns the same
    // error as a scene of the wrong type.
    const gd::Node root =
        scene.is_null() ? gd::Node{}
                        : scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    auto [itemSlot, matched] = gd::Object::As<grid::GoItemGridSlot*>(root);
    if (!matched || itemSlot == nullptr) {
        // The node has not been added to the tree, so no parent would free it.
        if (!root.is_null()) {
            root.Free();
        }
        return gd::Error("slot is not GoItemGridSlot");
    }
    const std::uint64_t self = Super().get_instance_id();
    // Shared by the item slot and the Delete button, so pressing either emits SignalFreeSlot with
    // the same number.
    const auto press = [self, slot] {
        if (GoInventoryTower* panel = gd::Object::Find<GoInventoryTower>(gd::ObjectID{self})) {
            panel->emitFreeSlot(slot);
        }
    };
    // Init comes before add_child, so the slot has its model and handler by the time it enters the
    // tree.
    itemSlot->Init(model, tooltip, quality, press);
    holder.add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
    button.set_disabled(false);
    // The item slot is new at each fill but the button normally is not. Connecting again would
    // emit SignalFreeSlot once per past fill for a single press. The array is indexed by slot
    // number directly, which is why entry 0 stays unused.
    if (button.get_instance_id() != deleteConnected[static_cast<std::size_t>(slot)]) {
        (void)ui::common::Connect(button, "pressed",
                                  nodes::MakeCallable(press, "GoInventoryTower " + name));
        deleteConnected[static_cast<std::size_t>(slot)] = button.get_instance_id();
    }
    return {};
}

// Takes the record non-const because CheckErrors writes its flags. They must be computed before
// Errors is dereferenced, and the text then reflects the parts as they are now.
gd::Result<void> GoInventoryTower::fillReady(pkg::tower::Tower& record) {
    const gd::Node node = nodes::ChildAt(UI, "%ReadyText");
    if (node.is_null()) {
        return gd::Error("nodeReady GetNodeOrNull is nil");
    }
    const gd::Label label = gd::Object::Cast<gd::Label>(node);
    if (label.is_null()) {
        return gd::Error("labelReady As Label is not ok");
    }
    // The store's own record: the flags are recomputed in place.
    record.CheckErrors();
    const Readiness readiness = DescribeReadiness(*record.Errors);
    ui::common::SetLabelText(label, readiness.text);
    // Green when ready, red otherwise. The override is set on both outcomes, so a colour left by
    // the previous tower is replaced.
    label.add_theme_color_override("font_color",
                                   readiness.ready ? gd::Color{0, 1, 0, 1} : gd::Color{1, 0, 0, 1});
    return {};
}

// Passes the items on to the parts panel, and does nothing when the stored id finds no such panel.
void GoInventoryTower::ItemsUpdated(const pkg::items::Items& items) {
    if (parts::GoInventoryParts* panel =
            gd::Object::Find<parts::GoInventoryParts>(gd::ObjectID{parts})) {
        panel->ItemsUpdated(items);
    }
}

void GoInventoryTower::SetResources(const pkg::resources::Resources& resources) {
    if (parts::GoInventoryParts* panel =
            gd::Object::Find<parts::GoInventoryParts>(gd::ObjectID{parts})) {
        panel->SetResources(resources);
    }
}

} // namespace pkg::inventory::tower
