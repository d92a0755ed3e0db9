// A strict order over array elements for sorting checks: numbers by value, vectors component by
// component, since the vector types themselves define no order.
#pragma once

#include "variant/Vector3/Vector3.h"

#include <tuple>
#include <type_traits>

namespace support {

struct ElementLess {
    template <typename T>
    bool operator()(const T& a, const T& b) const {
        if constexpr (std::is_same_v<T, gd::Vector3>) {
            return std::tie(a.X, a.Y, a.Z) < std::tie(b.X, b.Y, b.Z);
        } else {
            return a < b;
        }
    }
};

} // namespace support
