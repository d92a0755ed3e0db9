// The inventory package's classes handed to class registration in the game's fixed order.
#include "pkg/inventory/inventory.h"

#include "pkg/pkg.h"

namespace pkg::inventory {

gd::Result<void> Init() {
    // One row a class, in this order; a row is `&RegisterInOrder<Class>,`.
    return RunInOrder({
        // [GoInventory: pkg/inventory]
        // [GoInventoryTowers: pkg/inventory/towers]
        // [GoInventoryItems: pkg/inventory/items]
        // [GoInventoryParts: pkg/inventory/parts]
        // [GoInventoryTowersPreviewGenerator: pkg/inventory]
        // [GoInventoryTower: pkg/inventory/tower]
        // [GoInventoryTowerPreview: pkg/inventory/tower]
        // [GoItemGrid: pkg/inventory/grid]
        // [GoItemGridSlot: pkg/inventory/grid]
        // [GoPreviewParts: pkg/inventory/grid]
        // [GoInventoryHistory: pkg/inventory/history]
    });
}

} // namespace pkg::inventory
