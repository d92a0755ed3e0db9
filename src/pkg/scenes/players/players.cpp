// The scenes/players package's classes handed to class registration in the game's fixed order.
#include "pkg/scenes/players/players.h"

#include "pkg/pkg.h"
#include "pkg/scenes/players/player/camera.h"
#include "pkg/scenes/players/player/pawn.h"
#include "pkg/scenes/players/player/player.h"
#include "pkg/scenes/players/playerModel/playerModel.h"
#include "pkg/scenes/players/playerNet/playerNet.h"

namespace pkg::scenes::players {

gd::Result<void> Init() {
    // One row a class, in this order; a row is `&RegisterInOrder<Class>,`.
    return RunInOrder({
        &RegisterInOrder<player::GoPlayer>,
        &RegisterInOrder<player::GoPlayerPawn>,
        &RegisterInOrder<player::GoPlayerCamera>,
        &RegisterInOrder<playerNet::GoPlayerNet>,
        &RegisterInOrder<playerModel::GoPlayerModel>,
        &RegisterInOrder<playerModel::GoPlayerModelAnimTree>,
    });
}

} // namespace pkg::scenes::players
