// Plane: a normal and a distance D, in the engine's field order.
#pragma once

#include "variant/Vector3/Vector3.h"

namespace gd {

struct Plane {
    Vector3 Normal;
    float D = 0;

    friend constexpr bool operator==(Plane, Plane) = default;
};

} // namespace gd
