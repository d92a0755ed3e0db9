// The online scene's registration: the match controller, its interface holder and the preloader.
#pragma once

#include "internal/base/result.h"

namespace pkg::controller {

// Registers the package's classes in the game's fixed order, stopping at the first refusal.
gd::Result<void> Init();

} // namespace pkg::controller
