// The small value crossings the tower classes share: vectors and transforms between the library's
// math types and the wrappers' layouts.
#pragma once

#include "classdb/Node3D/Node3D.h"
#include "variant/Basis/Basis.h"
#include "variant/Transform3D/Transform3D.h"
#include "variant/Vector3/engine.h"

#include <bit>
#include <cmath>

namespace pkg::scenes::towers {

using gd::FromEngine;
using gd::ToEngine;

inline bool Finite(gd::Vector3 value) noexcept {
    return std::isfinite(value.X) && std::isfinite(value.Y) && std::isfinite(value.Z);
}

} // namespace pkg::scenes::towers
