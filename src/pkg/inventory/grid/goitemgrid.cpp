// GoItemGrid's registration and how it makes, wires and clears its slots.
#include "pkg/inventory/grid/goitemgrid.h"

#include "classdb/PackedScene/PackedScene.h"
#include "pkg/inventory/grid/goitemgridslot.h"
#include "pkg/nodes/startup_scene.h"
#include "pkg/ui/common/common.h"
#include "variant/Callable/Callable.h"
#include "variant/Error/Error.h"

namespace pkg::inventory::grid {

namespace {

// Turns lists of parts into slot nodes under Items and passes their presses, sales and upgrades on
// as the grid's own signals, each carrying a part id. The typed Add methods reduce their parts to
// plain entries in addParts; add then makes a slot from the shared scene for each entry, fills it,
// wires it and puts it in the tree last. The callbacks hold instance ids instead of pointers and
// look both objects up when they run, so a grid or slot freed in the meantime turns the call into
// a no-op.
nodes::StartupScene& Slot() {
    static nodes::StartupScene scene("res://assets/ui/menu/inv_slot.tscn");
    return scene;
}

} // namespace

void PreloadScenes() {
    Slot().Request();
}

const gd::PackedScene& SlotScene() {
    return Slot().Scene();
}

gd::gdclass::ClassDescription GoItemGrid::describe() {
    gd::gdclass::Describe<GoItemGrid> describe("GoItemGrid", "BoxContainer");
    describe.Child("Items", &GoItemGrid::Items)
        .Signal("SignalItemToSlot", &GoItemGrid::SignalItemToSlot)
        .Signal("SignalUpgrade", &GoItemGrid::SignalUpgrade)
        .Signal("SignalDestroy", &GoItemGrid::SignalDestroy);
    nodes::VirtualMethod(describe, "Ready", &GoItemGrid::Ready);
    return describe.Method("AddItemsBases", &GoItemGrid::AddItemsBases)
        .Method("AddItemsHeads", &GoItemGrid::AddItemsHeads)
        .Method("AddItemsHolders", &GoItemGrid::AddItemsHolders)
        .Method("Clear", &GoItemGrid::Clear)
        .Done();
}

void GoItemGrid::AddItemsHeads(const std::vector<std::shared_ptr<pkg::items::ItemHead>>& parts) {
    addParts(parts);
}
void GoItemGrid::AddItemsHolders(
    const std::vector<std::shared_ptr<pkg::items::ItemHolder>>& parts) {
    addParts(parts);
}
void GoItemGrid::AddItemsBases(const std::vector<std::shared_ptr<pkg::items::ItemBase>>& parts) {
    addParts(parts);
}

// Works for a part type that has ID, Model, GetTooltip, Used and Quality. The values are copied,
// so a slot keeps showing the part as it was when added.
template <typename Part>
void GoItemGrid::addParts(const std::vector<std::shared_ptr<Part>>& parts) {
    std::vector<item> entries;
    entries.reserve(parts.size());
    for (const std::shared_ptr<Part>& part : parts) {
        if (part == nullptr) {
            continue;
        }
        entries.push_back(
            item{part->ID, part->Model, part->GetTooltip(), part->Used, part->Quality});
    }
    add(entries);
}

void GoItemGrid::add(const std::vector<item>& entries) {
    if (Items.is_null()) {
        log_.Error("grid has no Items");
        return;
    }
    if (entries.empty()) {
        return;
    }
    const gd::PackedScene& slotScene = SlotScene();
    const std::uint64_t grid = Super().get_instance_id();
    for (const item& entry : entries) {
        if (slotScene.is_null()) {
            log_.Error("slot is not GoItemGridSlot");
            continue;
        }
        const gd::Node root =
            slotScene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        auto [slot, matched] = gd::Object::As<GoItemGridSlot*>(root);
        if (!matched || slot == nullptr) {
            log_.Error("slot is not GoItemGridSlot");
            // The new node has no parent yet, so nothing else would free it.
            if (!root.is_null()) {
                root.Free();
            }
            continue;
        }
        slot->ID = entry.ID;
        std::function<void()> press;
        // A part already in use gets an empty handler, which leaves its slot's button disabled;
        // its sell and upgrade keys are still wired below.
        if (entry.Used.empty()) {
            press = [grid, id = entry.ID] {
                if (GoItemGrid* self = gd::Object::Find<GoItemGrid>(gd::ObjectID{grid})) {
                    self->SignalItemToSlot.Emit(id);
                }
            };
        }
        slot->Init(entry.Model, entry.Info, entry.Quality, std::move(press));
        const std::uint64_t slotID = root.get_instance_id();
        const gd::ErrorCode::Code destroy =
            slot->SignalDestroy.Attach(gd::Callable::New(std::function<void()>([grid, slotID] {
                // The slot emits before it queues itself for freeing, so its ID can still be read
                // here. It is read at that moment, while the press handler above carries the id
                // copied when the slot was made.
                GoItemGrid* self = gd::Object::Find<GoItemGrid>(gd::ObjectID{grid});
                GoItemGridSlot* sold = gd::Object::Find<GoItemGridSlot>(gd::ObjectID{slotID});
                if (self != nullptr && sold != nullptr) {
                    self->SignalDestroy.Emit(sold->ID);
                }
            })));
        // A failed first attach is carried over and the second is not tried, so the one check
        // below covers both.
        const gd::ErrorCode::Code upgrade =
            destroy != gd::ErrorCode::Code::Ok
                ? destroy
                : slot->SignalUpgrade.Attach(
                      gd::Callable::New(std::function<void()>([grid, slotID] {
                          GoItemGrid* self = gd::Object::Find<GoItemGrid>(gd::ObjectID{grid});
                          GoItemGridSlot* chosen =
                              gd::Object::Find<GoItemGridSlot>(gd::ObjectID{slotID});
                          if (self != nullptr && chosen != nullptr) {
                              self->SignalUpgrade.Emit(chosen->ID);
                          }
                      })));
        if (upgrade != gd::ErrorCode::Code::Ok) {
            log_.Err("Signal.Attach", gd::ErrorCode::Text(upgrade));
            // Ends the whole batch: if the second of three entries fails here, the first slot
            // stays, the second is freed and the third is never made.
            root.Free();
            return;
        }
        // Has to come last: entering the tree can run the slot's Ready, which reads what Init
        // stored.
        Items.add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
    }
}

void GoItemGrid::Clear() {
    ui::common::FreeChildren(Items);
}

} // namespace pkg::inventory::grid
