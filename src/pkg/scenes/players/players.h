// The player classes' registration: the local player, its pawn and camera, the remote replica, the
// model.
#pragma once

#include "internal/base/result.h"

namespace pkg::scenes::players {

// Registers the package's classes in the game's fixed order, stopping at the first refusal.
gd::Result<void> Init();

} // namespace pkg::scenes::players
