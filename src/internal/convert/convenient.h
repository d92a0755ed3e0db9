// The library type that holds a value of an engine variant type most conveniently, at compile
// time: what a declared engine type is read into when no library type is given.
#pragma once

#include "internal/gdreference/gdreference.h"
#include "variant/Array/Array.h"
#include "variant/Callable/Callable.h"
#include "variant/Dictionary/Dictionary.h"
#include "variant/Packed/Packed.h"
#include "variant/Packed/bytes.h"
#include "variant/Packed/strings.h"
#include "variant/Path/Path.h"
#include "variant/Signal/Signal.h"
#include "variant/any.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

namespace gd::convert {

namespace detail {

template <gd::Type T>
struct ConvenientOf;

#define GD_CONVENIENT(Engine, ...)                                                                 \
    template <>                                                                                    \
    struct ConvenientOf<gd::Type::Engine> {                                                        \
        using type = __VA_ARGS__;                                                                  \
    };
GD_CONVENIENT(Nil, gd::Any)
GD_CONVENIENT(Bool, bool)
GD_CONVENIENT(Int, std::int64_t)
GD_CONVENIENT(Float, float)
GD_CONVENIENT(String, std::string)
GD_CONVENIENT(Vector2, gd::Vector2)
GD_CONVENIENT(Vector2i, gd::Vector2i)
GD_CONVENIENT(Rect2, gd::Rect2)
GD_CONVENIENT(Rect2i, gd::Rect2i)
GD_CONVENIENT(Vector3, gd::Vector3)
GD_CONVENIENT(Vector3i, gd::Vector3i)
GD_CONVENIENT(Transform2D, gd::Transform2D)
GD_CONVENIENT(Vector4, gd::Vector4)
GD_CONVENIENT(Vector4i, gd::Vector4i)
GD_CONVENIENT(Plane, gd::Plane)
GD_CONVENIENT(Quaternion, gd::Quaternion)
GD_CONVENIENT(AABB, gd::AABB)
GD_CONVENIENT(Basis, gd::Basis)
GD_CONVENIENT(Transform3D, gd::Transform3D)
GD_CONVENIENT(Projection, gd::Projection)
GD_CONVENIENT(Color, gd::Color)
GD_CONVENIENT(StringName, std::string)
GD_CONVENIENT(NodePath, gd::Path::ToNode)
GD_CONVENIENT(RID, gd::RID::Any)
GD_CONVENIENT(Object, gdreference::Object)
GD_CONVENIENT(Callable, gd::Callable::Function)
GD_CONVENIENT(Signal, gd::Signal::Any)
GD_CONVENIENT(Dictionary, gd::Dictionary::Map<gd::Any, gd::Any>)
GD_CONVENIENT(Array, gd::Array::Contains<gd::Any>)
GD_CONVENIENT(PackedByteArray, gd::Packed::Bytes)
GD_CONVENIENT(PackedInt32Array, gd::Packed::Array<std::int32_t>)
GD_CONVENIENT(PackedInt64Array, gd::Packed::Array<std::int64_t>)
GD_CONVENIENT(PackedFloat32Array, gd::Packed::Array<float>)
GD_CONVENIENT(PackedFloat64Array, gd::Packed::Array<double>)
GD_CONVENIENT(PackedStringArray, gd::Packed::Strings)
GD_CONVENIENT(PackedVector2Array, gd::Packed::Array<gd::Vector2>)
GD_CONVENIENT(PackedVector3Array, gd::Packed::Array<gd::Vector3>)
GD_CONVENIENT(PackedColorArray, gd::Packed::Array<gd::Color>)
GD_CONVENIENT(PackedVector4Array, gd::Packed::Array<gd::Vector4>)
#undef GD_CONVENIENT

} // namespace detail

// Defined for the engine's 39 variant types only; any other number does not compile.
template <gd::Type T>
using ConvenientTypeOf = typename detail::ConvenientOf<T>::type;

// A library type known only at run time: which type it is, its name, and the engine type its
// values declare.
struct LibraryType {
    std::type_index identity;
    std::string_view name;
    gd::Type variant;
};

// The run-time form of ConvenientTypeOf, for an engine type number known only when it arrives
// (a property entry the engine hands over); a number outside the engine's 39 types has none.
std::optional<LibraryType> ConvenientLibraryTypeOf(std::int64_t number) noexcept;

} // namespace gd::convert
