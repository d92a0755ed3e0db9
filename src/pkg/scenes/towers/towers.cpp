// The scenes/towers package's classes handed to class registration in the game's fixed order.
#include "pkg/scenes/towers/towers.h"

#include "pkg/pkg.h"

namespace pkg::scenes::towers {

gd::Result<void> Init() {
    // One row a class, in this order; a row is `&RegisterInOrder<Class>,`.
    return RunInOrder({
        // [GoTowerPlace: pkg/scenes/towers/place]
        // [GoTower: pkg/scenes/towers/tower]
        // [GoTowerPart: pkg/scenes/towers/builder]
        // [GoTowerInfo: pkg/scenes/towers/info]
        // [GoTowerBuilder: pkg/scenes/towers/builder]
    });
}

} // namespace pkg::scenes::towers
