// Library values as the JSON text of what the engine would hold for them, so a script's
// Dictionary goes through the same decoder as the server's message would.
#pragma once

#include "internal/convert/json.h"

namespace gd {

// The compact JSON of a value as the engine would hold it; an error for a value JSON has no
// form for (objects, vectors, NaN, keys that are not text).
using convert::JsonOf;

} // namespace gd
