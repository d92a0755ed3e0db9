// Names of the engine's variant type numbers.
#include "variant/type.h"

#include <array>

namespace gd {
namespace {

// Turns a type number into its name by using the number as an index into a fixed table, so the
// entries must stay in the enum's order: Int is 2 and entry 2 is "Int". The lookup takes its upper
// bound from the table's size.
constexpr std::array<std::string_view, 39> kNames = {
    "Nil",
    "Bool",
    "Int",
    "Float",
    "String",
    "Vector2",
    "Vector2i",
    "Rect2",
    "Rect2i",
    "Vector3",
    "Vector3i",
    "Transform2D",
    "Vector4",
    "Vector4i",
    "Plane",
    "Quaternion",
    "AABB",
    "Basis",
    "Transform3D",
    "Projection",
    "Color",
    "StringName",
    "NodePath",
    "RID",
    "Object",
    "Callable",
    "Signal",
    "Dictionary",
    "Array",
    "PackedByteArray",
    "PackedInt32Array",
    "PackedInt64Array",
    "PackedFloat32Array",
    "PackedFloat64Array",
    "PackedStringArray",
    "PackedVector2Array",
    "PackedVector3Array",
    "PackedColorArray",
    "PackedVector4Array",
};

} // namespace

std::string_view TypeName(Type type) noexcept {
    const auto number = static_cast<std::int64_t>(type);
    // The enum can hold any 64-bit number. The signed comparison catches -1 before the cast to
    // size_t would make it a huge index; 39 is the first number refused above.
    if (number < 0 || number >= static_cast<std::int64_t>(kNames.size())) {
        return "Object";
    }
    return kNames[static_cast<std::size_t>(number)];
}

} // namespace gd
