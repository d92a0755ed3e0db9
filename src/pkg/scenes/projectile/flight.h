// The arithmetic of a projectile's flight: defaults, aiming, the impact's facing, the engine's
// transform layout, and the keys a pool tracks its projectiles under.
#pragma once

#include "variant/Basis/Basis.h"
#include "variant/Vector3/Vector3.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace pkg::scenes::projectile {

inline constexpr float kDefaultMoveSpeed = 60;
inline constexpr float kDefaultTTL = 1;

// A speed or time limit a pool can use as it is: finite and above 0. The others (0 included)
// fall back to the default.
constexpr bool Usable(float value) noexcept {
    return value > 0 && value <= 3.4028235e38F;
}
constexpr float OrDefault(float value, float fallback) noexcept {
    return Usable(value) ? value : fallback;
}

bool Finite(gd::Vector3 value) noexcept;

// A target on the start has no direction to fly in.
bool FliesNowhere(gd::Vector3 start, gd::Vector3 target) noexcept;
// The up vector for looking from `start` to `target`: (0, 1, 0), or (0, 0, -1) for a shot
// straight up or down, which the engine refuses to orient with the usual up.
gd::Vector3 AimUp(gd::Vector3 start, gd::Vector3 target) noexcept;
// Whether an impact at `position` with surface `normal` lies flat, rotated (90, 0, 0) degrees,
// instead of looking along the normal: a floor or ceiling, or any normal the engine could not
// look along with the up vector (0, 1, 0).
bool ImpactLiesFlat(gd::Vector3 position, gd::Vector3 normal) noexcept;

// The engine's Transform3D layout: the basis by rows, then the origin.
struct EngineTransform {
    gd::Basis rows;
    gd::Vector3 origin;
};
static_assert(sizeof(EngineTransform) == 48);

// The transform's local -Z, the direction a node looks along.
constexpr gd::Vector3 Forward(const EngineTransform& transform) noexcept {
    return {-transform.rows.X.Z, -transform.rows.Y.Z, -transform.rows.Z.Z};
}

// The local time as RFC 3339 text with the fraction to nanoseconds (trailing zeros dropped, with
// the point when nothing is left) and the zone offset, "Z" for UTC.
std::string ClockText(std::chrono::system_clock::time_point when);

// `clock` when no key in use equals it, else the first of `clock` + "#2", "#3", ... that none does;
// `taken` answers for one key.
template <typename Taken>
std::string UniqueKey(std::string clock, const Taken& taken) {
    if (!taken(clock)) {
        return clock;
    }
    for (std::uint64_t sequence = 2;; ++sequence) {
        std::string key = clock + "#" + std::to_string(sequence);
        if (!taken(key)) {
            return key;
        }
    }
}

} // namespace pkg::scenes::projectile
