// Quaternion: the engine's x, y, z and w, named I, J, K and X, in the engine's field order.
#pragma once

namespace gd {

struct Quaternion {
    float I = 0;
    float J = 0;
    float K = 0;
    float X = 0;

    friend constexpr bool operator==(Quaternion, Quaternion) = default;
};

} // namespace gd
