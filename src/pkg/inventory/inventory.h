// The inventory classes' registration: the screen, its tower and item tabs, grids, previews and
// history.
#pragma once

#include "internal/base/result.h"

namespace pkg::inventory {

// Registers the package's classes in the game's fixed order, stopping at the first refusal.
gd::Result<void> Init();

} // namespace pkg::inventory
