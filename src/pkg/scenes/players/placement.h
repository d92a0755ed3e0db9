// Transforms the server sends to place a player's body, checked before they reach the engine.
#pragma once

#include "variant/Transform3D/Transform3D.h"

#include <optional>

namespace pkg::scenes::players {

// The basis's determinant, in double precision.
double Determinant(const gd::Basis& basis) noexcept;

// The transform with its basis orthonormalised, or nothing when a number is not finite or the
// basis is singular: such a basis has no rotation to keep, and every later step that inverts it
// would divide by a zero determinant.
std::optional<gd::Transform3D> Placement(const gd::Transform3D& transform) noexcept;

} // namespace pkg::scenes::players
