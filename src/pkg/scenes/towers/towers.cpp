// The scenes/towers package's classes handed to class registration in the game's fixed order.
#include "pkg/scenes/towers/towers.h"

#include "pkg/pkg.h"
#include "pkg/scenes/towers/builder/builder.h"
#include "pkg/scenes/towers/info/info.h"
#include "pkg/scenes/towers/place/place.h"
#include "pkg/scenes/towers/tower/tower.h"

namespace pkg::scenes::towers {

gd::Result<void> Init() {
    // One row a class, in this order; a row is `&RegisterInOrder<Class>,`.
    return RunInOrder({
        &RegisterInOrder<place::GoTowerPlace>,
        &RegisterInOrder<tower::GoTower>,
        &RegisterInOrder<builder::GoTowerPart>,
        &RegisterInOrder<info::GoTowerInfo>,
        &RegisterInOrder<builder::GoTowerBuilder>,
    });
}

} // namespace pkg::scenes::towers
