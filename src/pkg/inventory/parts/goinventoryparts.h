// GoInventoryParts, the parts panel: the player's heads, holders and bases in three item grids,
// and the two resources.
#pragma once

#include "classdb/BoxContainer/BoxContainer.h"
#include "pkg/items/items.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/resources/resources.h"
#include "variant/Signal/Signal.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pkg::inventory::grid {
class GoItemGrid;
}

namespace pkg::inventory::parts {

// Each of its signals passes on the signal of that name of all three grids. The grids are kept
// by object id and found again at each use. Extends BoxContainer directly.
class GoInventoryParts : public nodes::Paired<GoInventoryParts, gd::BoxContainer> {
public:
    static constexpr std::string_view class_name = "GoInventoryParts";
    static gd::gdclass::ClassDescription describe();

    gd::Signal::Solo<std::string> SignalItemToSlot;
    gd::Signal::Solo<std::string> SignalUpgrade;
    gd::Signal::Solo<std::string> SignalDestroy;

    // Finds and wires the three grids; a missing or wrong one quits.
    void Ready();
    // Each grid cleared and filled with its list of the record.
    void ItemsUpdated(const pkg::items::Items& items);
    void SetResources(const pkg::resources::Resources& resources);

private:
    gd::Result<void> initGrids();
    grid::GoItemGrid* gridAt(std::size_t index) const;

    logger::Logger log_ = logger::NewNodeLog("GoInventoryParts");
    // itemGridHeads, itemGridHolders, itemGridBases
    std::array<std::uint64_t, 3> grids{};
};

} // namespace pkg::inventory::parts
