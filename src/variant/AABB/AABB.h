// AABB: an axis-aligned box as a position and a size, each a Vector3, in the engine's field order.
#pragma once

#include "variant/Vector3/Vector3.h"

namespace gd {

struct AABB {
    Vector3 Position;
    Vector3 Size;

    friend constexpr bool operator==(AABB, AABB) = default;
};

} // namespace gd
