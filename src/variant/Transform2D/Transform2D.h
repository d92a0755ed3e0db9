// Transform2D: two axis vectors X, Y and an Origin, in the engine's field order, with constants.
#pragma once

#include "variant/Vector2/Vector2.h"

namespace gd {

struct Transform2D {
    Vector2 X;
    Vector2 Y;
    Vector2 Origin;

    static const Transform2D Identity;
    static const Transform2D FlipX;
    static const Transform2D FlipY;

    friend constexpr bool operator==(Transform2D, Transform2D) = default;
};

inline constexpr Transform2D Transform2D::Identity{{1, 0}, {0, 1}, {0, 0}};
inline constexpr Transform2D Transform2D::FlipX{{-1, 0}, {0, 1}, {0, 0}};
inline constexpr Transform2D Transform2D::FlipY{{1, 0}, {0, -1}, {0, 0}};

} // namespace gd
