// Transform3D: a Basis and an Origin, in the engine's field order, with its constants.
#pragma once

#include "variant/Basis/Basis.h"
#include "variant/Vector3/Vector3.h"

namespace gd {

struct Transform3D {
    gd::Basis Basis;
    Vector3 Origin;

    static const Transform3D Identity;
    static const Transform3D FlipX;
    static const Transform3D FlipY;
    static const Transform3D FlipZ;

    friend constexpr bool operator==(const Transform3D&, const Transform3D&) = default;
};

inline constexpr Transform3D Transform3D::Identity{gd::Basis::Identity, {}};
inline constexpr Transform3D Transform3D::FlipX{gd::Basis::FlipX, {}};
inline constexpr Transform3D Transform3D::FlipY{gd::Basis::FlipY, {}};
inline constexpr Transform3D Transform3D::FlipZ{gd::Basis::FlipZ, {}};

} // namespace gd
