// Projection: a 4x4 matrix as four Vector4 X, Y, Z, W, in the engine's field order.
#pragma once

#include "variant/Vector4/Vector4.h"

namespace gd {

struct Projection {
    Vector4 X;
    Vector4 Y;
    Vector4 Z;
    Vector4 W;

    friend constexpr bool operator==(Projection, Projection) = default;
};

} // namespace gd
