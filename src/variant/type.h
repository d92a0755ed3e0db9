// The engine's variant type numbers, Nil 0 to PackedVector4Array 38, with their names.
#pragma once

#include <cstdint>
#include <string_view>

namespace gd {

enum class Type : std::int64_t {
    Nil = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    Vector2 = 5,
    Vector2i = 6,
    Rect2 = 7,
    Rect2i = 8,
    Vector3 = 9,
    Vector3i = 10,
    Transform2D = 11,
    Vector4 = 12,
    Vector4i = 13,
    Plane = 14,
    Quaternion = 15,
    AABB = 16,
    Basis = 17,
    Transform3D = 18,
    Projection = 19,
    Color = 20,
    StringName = 21,
    NodePath = 22,
    RID = 23,
    Object = 24,
    Callable = 25,
    Signal = 26,
    Dictionary = 27,
    Array = 28,
    PackedByteArray = 29,
    PackedInt32Array = 30,
    PackedInt64Array = 31,
    PackedFloat32Array = 32,
    PackedFloat64Array = 33,
    PackedStringArray = 34,
    PackedVector2Array = 35,
    PackedVector3Array = 36,
    PackedColorArray = 37,
    PackedVector4Array = 38,
};

// The engine's variant operator number; only passed through to an engine-backed value.
enum class Operator : std::int64_t {};

// Dictionary, Array and the packed arrays: the types whose values are containers, shared with
// the engine by reference and never usable as dictionary keys.
constexpr bool IsContainer(Type type) noexcept {
    return type >= Type::Dictionary && type <= Type::PackedVector4Array;
}

// The type's name as the engine spells it; numbers outside 0..38 are named "Object".
std::string_view TypeName(Type type) noexcept;

} // namespace gd
