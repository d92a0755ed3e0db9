// The small value checks the tower classes share.
#pragma once

#include "classdb/Node3D/Node3D.h"
#include "variant/Basis/Basis.h"
#include "variant/Transform3D/Transform3D.h"
#include "variant/Vector3/Vector3.h"

#include <cmath>

namespace pkg::scenes::towers {

inline bool Finite(gd::Vector3 value) noexcept {
    return std::isfinite(value.X) && std::isfinite(value.Y) && std::isfinite(value.Z);
}

} // namespace pkg::scenes::towers
