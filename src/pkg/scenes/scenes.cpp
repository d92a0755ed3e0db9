// The scene classes' registration, in the game's fixed order.
#include "pkg/scenes/scenes.h"

#include "pkg/pkg.h"
#include "pkg/scenes/core/core.h"
#include "pkg/scenes/players/players.h"
#include "pkg/scenes/projectile/projectile.h"
#include "pkg/scenes/towers/test/testscene.h"
#include "pkg/scenes/towers/towers.h"

namespace pkg::scenes {

gd::Result<void> Init() {
    GD_TRY(players::Init());
    GD_TRY(towers::Init());
    return RegisterInOrder<
        core::GoCore,
        projectile::GoProjectile, projectile::GoProjectilePool, towers::test::GoTowerTestScene>();
}

} // namespace pkg::scenes
