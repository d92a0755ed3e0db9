// The special objects' registration: damage numbers, locker, shield and table.
#pragma once

#include "internal/base/result.h"

namespace pkg::special {

// Registers the package's classes in the game's fixed order, stopping at the first refusal.
gd::Result<void> Init();

} // namespace pkg::special
