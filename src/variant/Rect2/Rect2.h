// Rect2: a position and a size, each a Vector2, in the engine's field order.
#pragma once

#include "variant/Vector2/Vector2.h"

namespace gd {

struct Rect2 {
    Vector2 Position;
    Vector2 Size;

    friend constexpr bool operator==(Rect2, Rect2) = default;
};

} // namespace gd
