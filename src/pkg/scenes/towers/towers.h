// The tower classes' registration: placement, tower, parts, info and builder.
#pragma once

#include "internal/base/result.h"

namespace pkg::scenes::towers {

// Registers the package's classes in the game's fixed order, stopping at the first refusal.
gd::Result<void> Init();

} // namespace pkg::scenes::towers
