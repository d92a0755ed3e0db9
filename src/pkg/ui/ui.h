// The interface screens' registration: HUD, menus, loading screen, login form and level table.
#pragma once

#include "internal/base/result.h"

namespace pkg::ui {

// Registers the package's classes in the game's fixed order, stopping at the first refusal.
gd::Result<void> Init();

} // namespace pkg::ui
