// Vector4i: four signed 32-bit integers X, Y, Z, W in the engine's field order.
#pragma once

#include <cstdint>

namespace gd {

struct Vector4i {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Z = 0;
    std::int32_t W = 0;

    friend constexpr bool operator==(Vector4i, Vector4i) = default;
};

} // namespace gd
