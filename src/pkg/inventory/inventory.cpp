// The inventory package's classes handed to class registration in the game's fixed order, and the
// scenes it loads once, when it starts.
#include "pkg/inventory/inventory.h"

#include "pkg/inventory/goinventory.h"
#include "pkg/inventory/gotowerspreviewgenerator.h"
#include "pkg/inventory/grid/goitemgrid.h"
#include "pkg/inventory/grid/goitemgridslot.h"
#include "pkg/inventory/grid/gopreviewparts.h"
#include "pkg/inventory/history/goinventoryhistory.h"
#include "pkg/inventory/items/goinventoryitems.h"
#include "pkg/inventory/parts/goinventoryparts.h"
#include "pkg/inventory/tower/goinventorytower.h"
#include "pkg/inventory/towers/goinventorytowers.h"
#include "pkg/pkg.h"

namespace pkg::inventory {

gd::Result<void> Init() {
    PreloadScenes();
    grid::PreloadScenes();
    // One row a class, in this order; a row is `&RegisterInOrder<Class>,`.
    return RunInOrder({
        &RegisterInOrder<GoInventory>,
        &RegisterInOrder<towers::GoInventoryTowers>,
        &RegisterInOrder<items::GoInventoryItems>,
        &RegisterInOrder<parts::GoInventoryParts>,
        &RegisterInOrder<GoInventoryTowersPreviewGenerator>,
        &RegisterInOrder<tower::GoInventoryTower>,
        &RegisterInOrder<tower::GoInventoryTowerPreview>,
        &RegisterInOrder<grid::GoItemGrid>,
        &RegisterInOrder<grid::GoItemGridSlot>,
        &RegisterInOrder<grid::GoPreviewParts>,
        &RegisterInOrder<history::GoInventoryHistory>,
    });
}

} // namespace pkg::inventory
