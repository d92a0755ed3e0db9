// Float helpers: the infinity constant, interpolation, clamping and the step towards a target.
#pragma once

#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>

namespace gd::Float {

inline constexpr float Inf = std::bit_cast<float>(std::uint32_t{0x7F800000});

// The value moved from `value` towards `target` by at most `delta`; the target itself once it is
// within reach, so repeated steps land on it exactly.
template <std::floating_point T>
constexpr T MoveToward(T value, T target, T delta) noexcept {
    const T difference = target - value;
    const T distance = static_cast<T>(std::fabs(static_cast<double>(difference)));
    if (delta >= distance) {
        return target;
    }
    const T sign = difference > T(0) ? T(1) : (difference < T(0) ? T(-1) : T(0));
    return value + sign * delta;
}

// a + (b - a) * weight, the weight not clamped.
template <std::floating_point T>
constexpr T Lerp(T a, T b, T weight) noexcept {
    return a + (b - a) * weight;
}

// `value` limited to [low, high].
template <typename T>
constexpr T Clamp(T value, T low, T high) noexcept {
    return value < low ? low : (value > high ? high : value);
}

} // namespace gd::Float
