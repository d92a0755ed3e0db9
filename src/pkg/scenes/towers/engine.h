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

// The engine keeps a basis by rows where the library keeps columns.
inline gd::api::Transform3D ToEngine(const gd::Transform3D& value) noexcept {
    return std::bit_cast<gd::api::Transform3D>(
        gd::Transform3D{gd::Basis::Transposed(value.Basis), value.Origin});
}
inline gd::Transform3D FromEngine(const gd::api::Transform3D& value) noexcept {
    const auto rows = std::bit_cast<gd::Transform3D>(value);
    return gd::Transform3D{gd::Basis::Transposed(rows.Basis), rows.Origin};
}

inline bool Finite(gd::Vector3 value) noexcept {
    return std::isfinite(value.X) && std::isfinite(value.Y) && std::isfinite(value.Z);
}

} // namespace pkg::scenes::towers
