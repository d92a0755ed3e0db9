// Vector3i: three signed 32-bit integers X, Y, Z in the engine's field order.
#pragma once

#include <cstdint>

namespace gd {

struct Vector3i {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Z = 0;

    friend constexpr bool operator==(Vector3i, Vector3i) = default;
};

} // namespace gd
