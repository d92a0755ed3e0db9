// The spawning classes' registration: enemy portals, their lane guides and the level's tower
// spawner.
#pragma once

#include "internal/base/result.h"

namespace pkg::spawn {

// Registers the package's classes in the game's fixed order, stopping at the first refusal.
gd::Result<void> Init();

} // namespace pkg::spawn
