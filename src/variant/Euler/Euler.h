// Euler rotations: three angles X, Y, Z in radians or degrees, and the conversions between them.
#pragma once

#include "variant/Angle/Angle.h"
#include "variant/Vector3/Vector3.h"

#include <bit>
#include <cstdint>

namespace gd::Euler {

struct Radians {
    Angle::Radians X;
    Angle::Radians Y;
    Angle::Radians Z;

    friend constexpr bool operator==(const Radians&, const Radians&) = default;
};

struct Degrees {
    Angle::Degrees X;
    Angle::Degrees Y;
    Angle::Degrees Z;

    friend constexpr bool operator==(const Degrees&, const Degrees&) = default;
};

// One unit in the last place below the nearest single of 180/pi, as the engine's own constant.
inline constexpr float kDegreesPerRadian = std::bit_cast<float>(std::uint32_t{0x42652EE0});
inline constexpr float kRadiansPerDegree = std::bit_cast<float>(std::uint32_t{0x3C8EFA35});

constexpr Vector3 AsVector3(Radians angles) noexcept {
    return {angles.X.value, angles.Y.value, angles.Z.value};
}
constexpr Vector3 AsVector3(Degrees angles) noexcept {
    return {angles.X.value, angles.Y.value, angles.Z.value};
}
constexpr Degrees ToDegrees(Radians angles) noexcept {
    return {{angles.X.value * kDegreesPerRadian},
            {angles.Y.value * kDegreesPerRadian},
            {angles.Z.value * kDegreesPerRadian}};
}
constexpr Radians ToRadians(Degrees angles) noexcept {
    return {{angles.X.value * kRadiansPerDegree},
            {angles.Y.value * kRadiansPerDegree},
            {angles.Z.value * kRadiansPerDegree}};
}

} // namespace gd::Euler
