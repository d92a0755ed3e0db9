// The arithmetic of a projectile's flight.
#include "pkg/scenes/projectile/flight.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace pkg::scenes::projectile {

// Stateless helpers for a projectile's shot, its impact and its pool key. Finite and FliesNowhere
// screen the two points before AimUp picks an up vector for them; ImpactLiesFlat chooses the
// effect's rotation at the hit, and ClockText makes the text a pool's keys start from.
bool Finite(gd::Vector3 value) noexcept {
    return std::isfinite(value.X) && std::isfinite(value.Y) && std::isfinite(value.Z);
}

bool FliesNowhere(gd::Vector3 start, gd::Vector3 target) noexcept {
    return gd::Vector3::IsApproximatelyZero(target - start);
}

gd::Vector3 AimUp(gd::Vector3 start, gd::Vector3 target) noexcept {
    const gd::Vector3 direction = gd::Vector3::Direction(start, target);
    // A shot from (0, 0, 0) to (0, 5, 0) has direction (0, 1, 0), whose cross product with up is
    // zero, so Forward is used.
    if (gd::Vector3::IsApproximatelyZero(gd::Vector3::Cross(gd::Vector3::Up, direction))) {
        return gd::Vector3::Forward;
    }
    return gd::Vector3::Up;
}

bool ImpactLiesFlat(gd::Vector3 position, gd::Vector3 normal) noexcept {
    // Catches exact floors and ceilings cheaply; normals merely close to vertical reach the last
    // test.
    if (normal.Y == 1 || normal.Y == -1) {
        return true;
    }
    const gd::Vector3 target = position + normal;
    if (gd::Vector3::IsApproximatelyZero(
            gd::Vector3::Normalized(gd::Vector3::Cross(position, target)))) {
        return true;
    }
    // Looking along a normal parallel to up is refused by the engine: the effect would keep
    // whatever rotation it had.
    return gd::Vector3::IsApproximatelyZero(gd::Vector3::Cross(gd::Vector3::Up, normal));
}

std::string ClockText(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto since = when.time_since_epoch();
    auto whole = duration_cast<seconds>(since);
    auto fraction = duration_cast<nanoseconds>(since - whole);
    // The casts truncate toward zero, so a time before the epoch leaves a negative fraction: -0.25
    // s becomes whole -1 and fraction 0.75 s.
    if (fraction.count() < 0) {
        fraction += seconds(1);
        whole -= seconds(1);
    }
    const std::time_t clock = static_cast<std::time_t>(whole.count());
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &clock);
    std::tm as_utc = local;
    // Reading the local fields as if they were UTC yields the offset: local 14:00 at 12:00 UTC
    // gives 7200 seconds.
    const long offset = static_cast<long>(_mkgmtime(&as_utc) - clock);
#else
    localtime_r(&clock, &local);
    const long offset = local.tm_gmtoff;
#endif
    char text[64];
    int length =
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string out(text, static_cast<std::size_t>(length));
    if (const long long nanos = fraction.count(); nanos != 0) {
        // Padding to nine digits keeps leading zeros: 5000000 ns prints ".005000000" and is
        // trimmed to ".005". As nanos isn't 0, trimming stops before the point.
        length = std::snprintf(text, sizeof text, ".%09lld", nanos);
        std::string digits(text, static_cast<std::size_t>(length));
        while (digits.back() == '0') {
            digits.pop_back();
        }
        out += digits;
    }
    if (offset == 0) {
        out += 'Z';
        return out;
    }
    // The sign is printed separately, so hours and minutes come from the magnitude: -12600 gives
    // "-03:30".
    const long magnitude = offset < 0 ? -offset : offset;
    length = std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                           magnitude / 3600, (magnitude % 3600) / 60);
    out.append(text, static_cast<std::size_t>(length));
    return out;
}

} // namespace pkg::scenes::projectile
