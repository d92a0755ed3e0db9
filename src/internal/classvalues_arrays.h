// The array types the generated wrapper declarations name, and the seam they cross by, whose
// definitions (classvalues_arrays_bodies.h) the wrapper bodies include.
#pragma once

#include "internal/classcall.h"
#include "variant/Array/Array.h"
#include "variant/Packed/Packed.h"
#include "variant/Packed/strings.h"

namespace gd::Array {
// variant/Array/objects.h, which needs the engine conversions that themselves name the
// declarations of the engine classes.
template <typename R>
class ObjectElement;
} // namespace gd::Array

namespace gd::internal {

template <typename T>
struct Encoded<Array::Contains<T>>;
template <typename T, Take ownership>
struct ResultSlot<Array::Contains<T>, ownership>;

} // namespace gd::internal
