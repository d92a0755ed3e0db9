// A dynamic value held as one engine variant the library keeps and rewrites in place: for a value
// handed to the engine every frame, so that the call converts and allocates nothing.
#pragma once

#include "internal/variant_proxy.h"

namespace gd {

// Made from a variant the caller owned; Replace swaps in another, Overwrite rewrites the bytes of
// one of the same type that owns no engine memory; Value is the engine-backed dynamic value.
using KeptAny = internal::KeptVariant;

} // namespace gd
