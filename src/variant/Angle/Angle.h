// Angles in radians and degrees, and the fast single-precision sine and cosine the game uses.
#pragma once

#include "variant/Vector2/Vector2.h"

namespace gd::Angle {

// Fast sine and cosine: one two-part reduction by pi/2 and short polynomials, evaluated in double
// precision and rounded to single. Results are the same on every machine (no contraction).
float sin32(float x) noexcept;
float cos32(float x) noexcept;
struct SineCosine {
    float sine;
    float cosine;
};
SineCosine sincos32(float x) noexcept;

struct Radians {
    float value = 0;

    friend constexpr bool operator==(Radians, Radians) = default;
};

struct Degrees {
    float value = 0;

    friend constexpr bool operator==(Degrees, Degrees) = default;
};

// The unit vector of the angle: X the cosine, Y the sine, from one reduction.
inline Vector2 AsVector2(Radians angle) noexcept {
    const SineCosine both = sincos32(angle.value);
    return {both.cosine, both.sine};
}

} // namespace gd::Angle
