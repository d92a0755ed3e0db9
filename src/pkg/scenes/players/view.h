// A node reference checked once and then used without further checks for the rest of one step.
#pragma once

#include "internal/classcall.h"

namespace pkg::scenes::players {

// The node behind `reference` as an unchecked reference, or the null reference once it is gone.
// A checked reference asks the engine after the node on every call made through it; within one
// physics step that frees nothing, the answer of the first asking holds for every later call.
template <gd::internal::EngineClass T>
T CheckedOnce(const T& reference) {
    return T{reference.engine_pointer()};
}

} // namespace pkg::scenes::players
