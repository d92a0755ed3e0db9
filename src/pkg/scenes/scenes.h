// The scene classes' registration: players, towers, then the core, the projectiles and the tower
// test scene.
#pragma once

#include "internal/base/result.h"

namespace pkg::scenes {

// Registers the package's classes in the game's fixed order, stopping at the first refusal.
gd::Result<void> Init();

} // namespace pkg::scenes
