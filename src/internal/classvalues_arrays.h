// The container types the generated wrapper declarations name (arrays, dictionaries, packed
// arrays), and the seam they cross by, whose definitions (classvalues_arrays_bodies.h) the
// wrapper bodies include.
#pragma once

#include "internal/classcall.h"
#include "variant/Array/Array.h"
#include "variant/Dictionary/Dictionary.h"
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
template <typename K, typename V>
struct Encoded<Dictionary::Map<K, V>>;
template <typename K, typename V, Take ownership>
struct ResultSlot<Dictionary::Map<K, V>, ownership>;
template <Packed::Element T>
struct Encoded<Packed::Array<T>>;
template <Packed::Element T, Take ownership>
struct ResultSlot<Packed::Array<T>, ownership>;
template <>
struct Encoded<Packed::Bytes>;
template <Take ownership>
struct ResultSlot<Packed::Bytes, ownership>;
template <>
struct Encoded<Packed::Strings>;
template <Take ownership>
struct ResultSlot<Packed::Strings, ownership>;

} // namespace gd::internal
