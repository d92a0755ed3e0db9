// Engine Callables read from variants, as library Functions whose calls go to the engine.
#pragma once

#include "internal/convert/engine.h"
#include "variant/Callable/Callable.h"

namespace gd::convert {

// A Function over a copy of the Callable `raw` holds. The copy lives in a temporary variant
// handle, so the Function works until the handle sweep releases it (pin or call it to keep it).
gd::Callable::Function EngineFunction(const Raw& raw);

} // namespace gd::convert
