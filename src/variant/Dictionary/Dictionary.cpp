// The untyped dictionary instantiated once here, so the templates compile with the library, and
// the structural deep equality of dynamic values.
#include "variant/Dictionary/Dictionary.h"

#include "variant/Array/Array.h"

#include <algorithm>

namespace gd::Dictionary {

template class Map<gd::Any, gd::Any>;
template class LocalFirst<gd::Any, gd::Any>;
template class TypedView<gd::Any, gd::Any>;

namespace {

template <typename E>
bool SamePacked(const gd::Any& a, const gd::Any& b) {
    const auto left = a.Packed<E>();
    const auto right = b.Packed<E>();
    return std::equal(left.begin(), left.end(), right.begin(), right.end());
}

bool PackedEqual(const gd::Any& a, const gd::Any& b) {
    switch (a.Kind()) {
    case AnyKind::PackedBytes:
        return SamePacked<std::uint8_t>(a, b);
    case AnyKind::PackedInt32:
        return SamePacked<std::int32_t>(a, b);
    case AnyKind::PackedInt64:
        return SamePacked<std::int64_t>(a, b);
    case AnyKind::PackedFloat32:
        return SamePacked<float>(a, b);
    case AnyKind::PackedFloat64:
        return SamePacked<double>(a, b);
    case AnyKind::PackedStrings:
        return SamePacked<std::string>(a, b);
    case AnyKind::PackedVector2:
        return SamePacked<gd::Vector2>(a, b);
    case AnyKind::PackedVector3:
        return SamePacked<gd::Vector3>(a, b);
    case AnyKind::PackedColor:
        return SamePacked<gd::Color>(a, b);
    case AnyKind::PackedVector4:
        return SamePacked<gd::Vector4>(a, b);
    default:
        return a == b;
    }
}

bool IsText(const gd::Any& value) noexcept {
    return value.Form() == AnyForm::ShortText || value.Form() == AnyForm::Text;
}

} // namespace

bool DeepEqual(const gd::Any& a, const gd::Any& b) {
    if (a.Form() == AnyForm::Engine || b.Form() == AnyForm::Engine) {
        const gd::Any left = a.Form() == AnyForm::Engine ? a.Interface() : a;
        const gd::Any right = b.Form() == AnyForm::Engine ? b.Interface() : b;
        if (left.Form() == AnyForm::Engine || right.Form() == AnyForm::Engine) {
            return left == right; // no plain value behind it: the same engine value or not
        }
        return DeepEqual(left, right);
    }
    if (IsText(a) || IsText(b)) {
        return IsText(a) && IsText(b) && a.TextView() == b.TextView();
    }
    if (a.Tag() != b.Tag()) {
        return false;
    }
    if (a.IsNil()) {
        return true;
    }
    if (a.Form() == AnyForm::Packed) {
        return PackedEqual(a, b);
    }
    if (const auto map = a.TryGet<Map<gd::Any, gd::Any>>()) {
        return map->RecursivelyEqualTo(*b.TryGet<Map<gd::Any, gd::Any>>());
    }
    if (const auto array = a.TryGet<gd::Array::Contains<gd::Any>>()) {
        return DeepEqual(*array, *b.TryGet<gd::Array::Contains<gd::Any>>());
    }
    return a == b;
}

} // namespace gd::Dictionary
