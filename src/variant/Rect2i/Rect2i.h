// Rect2i: an integer position and size, each a Vector2i, in the engine's field order.
#pragma once

#include "variant/Vector2i/Vector2i.h"

namespace gd {

struct Rect2i {
    Vector2i Position;
    Vector2i Size;

    friend constexpr bool operator==(Rect2i, Rect2i) = default;
};

} // namespace gd
