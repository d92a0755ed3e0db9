// GoInventoryParts's registration, its grids and its resource labels.
#include "pkg/inventory/parts/goinventoryparts.h"

#include "classdb/Label/Label.h"
#include "pkg/inventory/grid/goitemgrid.h"
#include "pkg/ui/common/common.h"
#include "variant/Callable/Callable.h"
#include "variant/Error/Error.h"

namespace pkg::inventory::parts {

namespace {

// Fills the part grids and resource labels of the panel and passes the grids' signals on. Ready
// finds the grids by name, keeps their instance ids and connects their signals to the panel's own;
// if that fails, the error is logged and Exit is called. ItemsUpdated then refills the grids
// through gridAt, and SetResources writes the labels. A name's position here is its index in
// grids: 0 heads, 1 holders, 2 bases, so this order must agree with ItemsUpdated.
constexpr std::array<std::string_view, 3> kGridNames = {"%ItemGridHeads", "%ItemGridHolders",
                                                        "%ItemGridBases"};

} // namespace

gd::gdclass::ClassDescription GoInventoryParts::describe() {
    gd::gdclass::Describe<GoInventoryParts> describe("GoInventoryParts", "BoxContainer");
    describe.Signal("SignalItemToSlot", &GoInventoryParts::SignalItemToSlot)
        .Signal("SignalUpgrade", &GoInventoryParts::SignalUpgrade)
        .Signal("SignalDestroy", &GoInventoryParts::SignalDestroy);
    nodes::VirtualMethod(describe, "Ready", &GoInventoryParts::Ready);
    return describe.Method("ItemsUpdated", &GoInventoryParts::ItemsUpdated)
        .Method("SetResources", &GoInventoryParts::SetResources)
        .Done();
}

void GoInventoryParts::Ready() {
    if (gd::Result<void> ready = initGrids(); !ready) {
        log_.Err("init", ready.error());
        nodes::Exit(Super());
    }
}

gd::Result<void> GoInventoryParts::initGrids() {
    const std::uint64_t panel = Super().get_instance_id();
    // Passes a grid's emission on through the panel's signal of the same name.
    const auto forward = [panel](gd::Signal::Solo<std::string> GoInventoryParts::*signal) {
        // The member pointer picks the panel signal to emit, so one lambda serves all nine
        // connections, three signals on each of three grids. The panel is looked up by id at each
        // emission, and one that comes after it is gone is dropped.
        return gd::Callable::New(std::function<void(std::string)>([panel, signal](std::string id) {
            if (GoInventoryParts* self = gd::Object::Find<GoInventoryParts>(gd::ObjectID{panel})) {
                (self->*signal).Emit(std::move(id));
            }
        }));
    };
    for (std::size_t index = 0; index < kGridNames.size(); ++index) {
        const gd::Node node = nodes::ChildAt(Super(), kGridNames[index]);
        if (node.is_null()) {
            return gd::Error("GetNodeOrNull is nil");
        }
        auto [grid, matched] = gd::Object::As<grid::GoItemGrid*>(node);
        if (!matched || grid == nullptr) {
            return gd::Error("cont is not GoItemGrid");
        }
        grids[index] = node.get_instance_id();
        // The three signals share one type, so the compiler would accept a swapped pair: a destroy
        // could then go out as an upgrade.
        for (const auto& [from, to] :
             {std::pair{&grid->SignalItemToSlot, &GoInventoryParts::SignalItemToSlot},
              std::pair{&grid->SignalDestroy, &GoInventoryParts::SignalDestroy},
              std::pair{&grid->SignalUpgrade, &GoInventoryParts::SignalUpgrade}}) {
            if (const gd::ErrorCode::Code attached = from->Attach(forward(to));
                attached != gd::ErrorCode::Code::Ok) {
                // The first refused connection ends the set-up; connections made before it are not
                // undone.
                return gd::Error(gd::ErrorCode::Text(attached));
            }
        }
    }
    return {};
}

// Looks the grid up anew on each call. Null means that the id no longer finds a GoItemGrid;
// ItemsUpdated then skips that grid and still fills the others.
grid::GoItemGrid* GoInventoryParts::gridAt(std::size_t index) const {
    return gd::Object::Find<grid::GoItemGrid>(gd::ObjectID{grids[index]});
}

void GoInventoryParts::ItemsUpdated(const pkg::items::Items& items) {
    if (grid::GoItemGrid* heads = gridAt(0)) {
        // Emptied first, so parts from the previous update do not stay beside the new ones.
        heads->Clear();
        heads->AddItemsHeads(items.Heads);
    }
    if (grid::GoItemGrid* holders = gridAt(1)) {
        holders->Clear();
        holders->AddItemsHolders(items.Holders);
    }
    if (grid::GoItemGrid* bases = gridAt(2)) {
        bases->Clear();
        bases->AddItemsBases(items.Bases);
    }
}

void GoInventoryParts::SetResources(const pkg::resources::Resources& resources) {
    const std::pair<std::string_view, std::uint32_t> labels[] = {
        {"LabelResCredits", resources.Credits}, {"LabelResGreen", resources.Green}};
    for (const auto& [name, value] : labels) {
        // Built in two steps: g++ 12 at -O3 misreads "%" + temporary as an overlapping copy.
        std::string unique_name = "%";
        // In Godot the "%" prefix looks a node up by its scene-unique name, so a label can move
        // deeper in the scene without a change here.
        unique_name += name;
        const gd::Node node = nodes::ChildAt(Super(), unique_name);
        if (node.is_null()) {
            log_.Error(std::string(name) + " not found");
            // Ends the whole update: without LabelResCredits the green label is not written
            // either, while a missing LabelResGreen leaves the credits already updated.
            return;
        }
        const gd::Label label = gd::Object::Cast<gd::Label>(node);
        if (label.is_null()) {
            log_.Error("node not label");
            return;
        }
        // Unsigned: 4294967295 green is 4294967295, not -1.
        ui::common::SetLabelText(label, std::to_string(value));
    }
}

} // namespace pkg::inventory::parts
