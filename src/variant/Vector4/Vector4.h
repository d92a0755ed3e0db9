// Vector4: four 32-bit floats X, Y, Z, W in the engine's field order, with its constants.
#pragma once

#include "variant/Float/Float.h"

namespace gd {

struct Vector4 {
    float X = 0;
    float Y = 0;
    float Z = 0;
    float W = 0;

    static const Vector4 Inf;

    friend constexpr bool operator==(Vector4, Vector4) = default;
};

inline constexpr Vector4 Vector4::Inf{Float::Inf, Float::Inf, Float::Inf, Float::Inf};

} // namespace gd
