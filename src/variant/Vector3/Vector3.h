// Vector3: three 32-bit floats X, Y, Z in the engine's field order, with its constants and
// operations.
#pragma once

#include "variant/Float/Float.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace gd {

// A plain triple of floats passed by value, with static functions for products, lengths,
// directions and blending, and operators that work on each component. Direction subtracts its two
// points and hands the difference to Normalized, which divides by the Length that comes from Dot.
struct Vector3 {
    float X = 0;
    float Y = 0;
    float Z = 0;

    // Declared here and defined after the struct, since a constexpr member of the type needs the
    // complete type.
    static const Vector3 Zero;
    static const Vector3 Left;
    static const Vector3 Right;
    static const Vector3 Up;
    static const Vector3 Down;
    static const Vector3 Forward;
    static const Vector3 Back;
    static const Vector3 Inf;

    static constexpr float Dot(Vector3 a, Vector3 b) noexcept {
        return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
    }
    static constexpr Vector3 Cross(Vector3 a, Vector3 b) noexcept {
        // The order of the operands matters: Right by Up gives {0, 0, 1}, which is Back, and
        // swapping them gives Forward.
        return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
    }
    static float Length(Vector3 v) noexcept { return std::sqrt(Dot(v, v)); }
    // A zero-length vector gives Zero rather than not-a-number.
    static Vector3 Normalized(Vector3 v) noexcept {
        const float length = Length(v);
        if (length == 0) {
            return {};
        }
        return {v.X / length, v.Y / length, v.Z / length};
    }
    // The unit vector from `from` to `to`; Zero when the two coincide.
    static Vector3 Direction(Vector3 from, Vector3 to) noexcept {
        // From {1, 0, 0} to {1, 0, 5} the difference is {0, 0, 5}, and the result {0, 0, 1}.
        return Normalized({to.X - from.X, to.Y - from.Y, to.Z - from.Z});
    }
    // Strict comparison against 0.00001; a not-a-number component is never close to zero.
    static bool IsApproximatelyZero(Vector3 v) noexcept {
        // Given by its bits, so the limit is one exact float.
        constexpr float epsilon = std::bit_cast<float>(std::uint32_t{0x3727C5AC});
        // Tests each component, not the length: three components of 0.000009 pass, although the
        // vector is about 0.0000156 long.
        return std::fabs(v.X) < epsilon && std::fabs(v.Y) < epsilon && std::fabs(v.Z) < epsilon;
    }
    static constexpr Vector3 Lerp(Vector3 a, Vector3 b, float weight) noexcept {
        return {Float::Lerp(a.X, b.X, weight), Float::Lerp(a.Y, b.Y, weight),
                Float::Lerp(a.Z, b.Z, weight)};
    }

    // Exact comparison; use IsApproximatelyZero on a difference where rounding must be tolerated.
    friend constexpr bool operator==(Vector3, Vector3) = default;
    friend constexpr Vector3 operator+(Vector3 a, Vector3 b) noexcept {
        return {a.X + b.X, a.Y + b.Y, a.Z + b.Z};
    }
    friend constexpr Vector3 operator-(Vector3 a, Vector3 b) noexcept {
        return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
    }
    friend constexpr Vector3 operator-(Vector3 a) noexcept { return {-a.X, -a.Y, -a.Z}; }
    friend constexpr Vector3 operator*(Vector3 a, float s) noexcept {
        return {a.X * s, a.Y * s, a.Z * s};
    }
    friend constexpr Vector3 operator*(float s, Vector3 a) noexcept {
        return {a.X * s, a.Y * s, a.Z * s};
    }
    friend constexpr Vector3 operator/(Vector3 a, float s) noexcept {
        return {a.X / s, a.Y / s, a.Z / s};
    }
};

inline constexpr Vector3 Vector3::Zero{0, 0, 0};
inline constexpr Vector3 Vector3::Left{-1, 0, 0};
inline constexpr Vector3 Vector3::Right{1, 0, 0};
inline constexpr Vector3 Vector3::Up{0, 1, 0};
inline constexpr Vector3 Vector3::Down{0, -1, 0};
// Forward points along negative Z, so code that builds directions by hand must keep that sign.
inline constexpr Vector3 Vector3::Forward{0, 0, -1};
inline constexpr Vector3 Vector3::Back{0, 0, 1};
inline constexpr Vector3 Vector3::Inf{Float::Inf, Float::Inf, Float::Inf};

} // namespace gd
