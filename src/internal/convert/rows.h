// The engine holds a basis as rows where the library holds columns: every crossing transposes,
// whether through a variant or a wrapper's pointer call.
#pragma once

#include "variant/Basis/Basis.h"
#include "variant/Transform3D/Transform3D.h"

namespace gd::convert {

constexpr gd::Basis EngineBasis(const gd::Basis& basis) noexcept {
    return gd::Basis::Transposed(basis);
}
constexpr gd::Transform3D EngineTransform(const gd::Transform3D& transform) noexcept {
    return {gd::Basis::Transposed(transform.Basis), transform.Origin};
}

} // namespace gd::convert
