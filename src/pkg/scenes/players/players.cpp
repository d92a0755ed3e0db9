// The scenes/players package's classes handed to class registration in the game's fixed order.
#include "pkg/scenes/players/players.h"

#include "pkg/pkg.h"

namespace pkg::scenes::players {

gd::Result<void> Init() {
    // One row a class, in this order; a row is `&RegisterInOrder<Class>,`.
    return RunInOrder({
        // [GoPlayer: pkg/scenes/players/player]
        // [GoPlayerPawn: pkg/scenes/players/player]
        // [GoPlayerCamera: pkg/scenes/players/player]
        // [GoPlayerNet: pkg/scenes/players/playerNet]
        // [GoPlayerModel: pkg/scenes/players/playerModel]
        // [GoPlayerModelAnimTree: pkg/scenes/players/playerModel]
    });
}

} // namespace pkg::scenes::players
