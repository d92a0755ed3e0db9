// The scene classes' registration, in the game's fixed order.
#include "pkg/scenes/scenes.h"

#include "pkg/pkg.h"
#include "pkg/scenes/projectile/projectile.h"

namespace pkg::scenes {

gd::Result<void> Init() {
    // [pkg/scenes/players: Init, first]
    // [pkg/scenes/towers: Init, second]
    return RegisterInOrder<
        // [pkg/scenes/core: GoCore goes here, before GoProjectile]
        projectile::GoProjectile, projectile::GoProjectilePool
        // [pkg/scenes/towers/test: GoTowerTestScene goes here, last]
        >();
}

} // namespace pkg::scenes
