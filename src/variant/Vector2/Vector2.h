// Vector2: two 32-bit floats X, Y in the engine's field order, with its constants and operations.
#pragma once

#include "variant/Float/Float.h"

#include <cmath>

namespace gd {

// A plain pair of floats passed by value, with static functions for length, unit scaling and
// blending, and operators that work on each component. Normalized rests on Length, which rests on
// Dot.
struct Vector2 {
    float X = 0;
    float Y = 0;

    // Only declared here, because the type is still incomplete inside its own body; the constexpr
    // definitions follow the struct.
    static const Vector2 Zero;
    static const Vector2 Right;
    static const Vector2 Inf;

    static constexpr float Dot(Vector2 a, Vector2 b) noexcept { return a.X * b.X + a.Y * b.Y; }
    static float Length(Vector2 v) noexcept { return std::sqrt(Dot(v, v)); }
    // A zero-length vector gives Zero rather than not-a-number.
    static Vector2 Normalized(Vector2 v) noexcept {
        // {3, 4} has length sqrt(9 + 16) = 5 and gives {0.6, 0.8}.
        const float length = Length(v);
        if (length == 0) {
            return {};
        }
        return {v.X / length, v.Y / length};
    }
    static constexpr Vector2 Lerp(Vector2 a, Vector2 b, float weight) noexcept {
        return {Float::Lerp(a.X, b.X, weight), Float::Lerp(a.Y, b.Y, weight)};
    }

    // Exact float comparison: 0 equals -0, and a vector with a not-a-number component does not
    // equal itself.
    friend constexpr bool operator==(Vector2, Vector2) = default;
    friend constexpr Vector2 operator+(Vector2 a, Vector2 b) noexcept {
        return {a.X + b.X, a.Y + b.Y};
    }
    friend constexpr Vector2 operator-(Vector2 a, Vector2 b) noexcept {
        return {a.X - b.X, a.Y - b.Y};
    }
    friend constexpr Vector2 operator-(Vector2 a) noexcept { return {-a.X, -a.Y}; }
    friend constexpr Vector2 operator*(Vector2 a, float s) noexcept { return {a.X * s, a.Y * s}; }
    friend constexpr Vector2 operator*(float s, Vector2 a) noexcept { return {a.X * s, a.Y * s}; }
    friend constexpr Vector2 operator/(Vector2 a, float s) noexcept { return {a.X / s, a.Y / s}; }
};

inline constexpr Vector2 Vector2::Zero{0, 0};
inline constexpr Vector2 Vector2::Right{1, 0};
inline constexpr Vector2 Vector2::Inf{Float::Inf, Float::Inf};

} // namespace gd
