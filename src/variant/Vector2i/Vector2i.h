// Vector2i: two signed 32-bit integers X, Y in the engine's field order.
#pragma once

#include <cstdint>

namespace gd {

struct Vector2i {
    std::int32_t X = 0;
    std::int32_t Y = 0;

    friend constexpr bool operator==(Vector2i, Vector2i) = default;
};

} // namespace gd
