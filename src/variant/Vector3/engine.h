// Vector3 across the engine boundary: the library's value and the generated wrappers' raw layout
// of the same three floats.
#pragma once

#include "api/values.h"
#include "variant/Vector3/Vector3.h"

#include <bit>

namespace gd {

static_assert(sizeof(Vector3) == sizeof(api::Vector3));

inline api::Vector3 ToEngine(Vector3 value) noexcept {
    return std::bit_cast<api::Vector3>(value);
}
inline Vector3 FromEngine(const api::Vector3& value) noexcept {
    return std::bit_cast<Vector3>(value);
}

} // namespace gd
