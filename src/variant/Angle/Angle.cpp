// The fast sine and cosine, written portably so every platform rounds the same way.
#include "variant/Angle/Angle.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace gd::Angle {
namespace {

constexpr double Bits(std::uint64_t bits) noexcept {
    return std::bit_cast<double>(bits);
}

constexpr double invpio2 = Bits(0x3FE45F306DC9C883);
constexpr double pio2_hi = Bits(0x3FF921FB50000000);
constexpr double pio2_lo = Bits(0x3E5110B4611A6263);
constexpr double s1 = Bits(0xBFC5555554CBAC77);
constexpr double s2 = Bits(0x3F811110896EFBB2);
constexpr double s3 = Bits(0xBF2A01A019BFDF03);
constexpr double s4 = Bits(0x3EC6CD878C3B46A7);
constexpr double c0 = Bits(0xBFDFFFFFFD0C5E81);
constexpr double c1 = Bits(0x3FA55553E1053A42);
constexpr double c2 = Bits(0xBF56C087E80F1E48);
constexpr double c3 = Bits(0x3EF99342E0EE5069);

struct Reduced {
    std::int32_t quadrant;
    double sine;   // polynomial for sin of the reduced argument
    double cosine; // polynomial for cos of the reduced argument
};

bool IsInfiniteOrNan(float x) noexcept {
    return (std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu) >= 0x7F800000u;
}

// Rounds to nearest-even like the processor's conversion; out of range gives the processor's
// "integer indefinite" so large inputs behave the same everywhere.
std::int32_t ToInt32(double value) noexcept {
    const double rounded = std::nearbyint(value);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(rounded);
}

Reduced Reduce(float x) noexcept {
    double a = std::fabs(static_cast<double>(x));
    const std::int32_t n = ToInt32(a * invpio2);
    const double nd = static_cast<double>(n);
    a = a - nd * pio2_hi;
    a = a - nd * pio2_lo;
    const double z = a * a;
    const double sine = a + a * z * (s1 + z * (s2 + z * (s3 + z * s4)));
    const double cosine = 1.0 + z * (c0 + z * (c1 + z * (c2 + z * c3)));
    return {n, sine, cosine};
}

double SineOf(const Reduced& r, float x) noexcept {
    double result = (r.quadrant & 1) != 0 ? r.cosine : r.sine;
    if ((r.quadrant & 2) != 0) {
        result = -result;
    }
    if (std::signbit(x)) {
        result = -result;
    }
    return result;
}

double CosineOf(const Reduced& r) noexcept {
    double result = (r.quadrant & 1) != 0 ? r.sine : r.cosine;
    // Unsigned so the largest quadrant wraps instead of overflowing.
    if (((static_cast<std::uint32_t>(r.quadrant) + 1u) & 2u) != 0) {
        result = -result;
    }
    return result;
}

} // namespace

float sin32(float x) noexcept {
    if (IsInfiniteOrNan(x)) {
        return x - x;
    }
    return static_cast<float>(SineOf(Reduce(x), x));
}

float cos32(float x) noexcept {
    if (IsInfiniteOrNan(x)) {
        return x - x;
    }
    return static_cast<float>(CosineOf(Reduce(x)));
}

SineCosine sincos32(float x) noexcept {
    if (IsInfiniteOrNan(x)) {
        return {x - x, x - x};
    }
    const Reduced r = Reduce(x);
    return {static_cast<float>(SineOf(r, x)), static_cast<float>(CosineOf(r))};
}

} // namespace gd::Angle
