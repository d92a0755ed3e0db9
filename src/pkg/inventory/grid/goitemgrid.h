// GoItemGrid, a list of tower parts shown as a grid of slots.
#pragma once

#include "classdb/BoxContainer/BoxContainer.h"
#include "classdb/GridContainer/GridContainer.h"
#include "classdb/PackedScene/PackedScene.h"
#include "pkg/items/items.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/resources/resources.h"
#include "variant/Signal/Signal.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pkg::inventory::grid {

// The item slot scene, asked for once, when the package starts; the grids and the tower panel's
// slots instantiate it.
void PreloadScenes();
const gd::PackedScene& SlotScene();

// The grid keeps no list of its own: its slots are the children of Items, in the order they
// were added. Extends BoxContainer directly: no node-base operations.
class GoItemGrid : public nodes::Paired<GoItemGrid, gd::BoxContainer> {
public:
    static constexpr std::string_view class_name = "GoItemGrid";
    static gd::gdclass::ClassDescription describe();

    gd::GridContainer Items;
    gd::Signal::Solo<std::string> SignalItemToSlot; // a free part was pressed
    gd::Signal::Solo<std::string> SignalUpgrade;
    gd::Signal::Solo<std::string> SignalDestroy;

    void Ready() {}
    // One slot per part, in list order, after the slots already there; a null entry makes none.
    void AddItemsHeads(const std::vector<std::shared_ptr<pkg::items::ItemHead>>& parts);
    void AddItemsHolders(const std::vector<std::shared_ptr<pkg::items::ItemHolder>>& parts);
    void AddItemsBases(const std::vector<std::shared_ptr<pkg::items::ItemBase>>& parts);
    void Clear();

    // A grid entry: what a slot is made from.
    struct item {
        std::string ID;
        std::string Model;
        std::string Info;
        std::string Used;
        std::uint32_t Quality = 0;
    };

private:
    template <typename Part>
    void addParts(const std::vector<std::shared_ptr<Part>>& parts);
    void add(const std::vector<item>& entries);

    logger::Logger log_ = logger::NewNodeLog("GoItemGrid");
};

} // namespace pkg::inventory::grid
