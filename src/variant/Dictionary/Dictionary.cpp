// The untyped dictionary instantiated once here, so the templates compile with the library, and
// the structural deep equality of dynamic values.
#include "variant/Dictionary/Dictionary.h"

#include "variant/Array/Array.h"
#include "variant/String/String.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace gd::Dictionary {

template class Map<gd::Any, gd::Any>;
template class LocalFirst<gd::Any, gd::Any>;
template class TypedView<gd::Any, gd::Any>;

namespace {

// Calls visit with a value of the element type of a plain packed list of that kind.
template <typename Visit>
decltype(auto) ByElement(AnyKind kind, Visit&& visit) {
    switch (kind) {
    case AnyKind::PackedBytes:
        return visit(std::uint8_t{});
    case AnyKind::PackedInt32:
        return visit(std::int32_t{});
    case AnyKind::PackedInt64:
        return visit(std::int64_t{});
    case AnyKind::PackedFloat32:
        return visit(float{});
    case AnyKind::PackedFloat64:
        return visit(double{});
    case AnyKind::PackedStrings:
        return visit(std::string{});
    case AnyKind::PackedVector2:
        return visit(gd::Vector2{});
    case AnyKind::PackedVector3:
        return visit(gd::Vector3{});
    case AnyKind::PackedColor:
        return visit(gd::Color{});
    default:
        return visit(gd::Vector4{});
    }
}

// Two plain packed lists of one element type, element by element.
bool PackedEqual(const gd::Any& a, const gd::Any& b) {
    return ByElement(a.Kind(), [&](auto element) {
        const auto left = a.Packed<decltype(element)>();
        const auto right = b.Packed<decltype(element)>();
        return std::equal(left.begin(), left.end(), right.begin(), right.end());
    });
}

// A plain packed list as an untyped array of its elements.
gd::Array::Contains<gd::Any> PackedListOf(const gd::Any& value) {
    return ByElement(value.Kind(), [&](auto element) {
        const auto elements = value.Packed<decltype(element)>();
        std::vector<gd::Any> list;
        list.reserve(elements.size());
        for (const auto& each : elements) {
            list.push_back(gd::Any::New(each));
        }
        return gd::Array::New<gd::Any>(std::move(list));
    });
}

// Containers of every kind seen untyped: arrays, dictionaries and packed arrays of the library's
// own through their storage, plain packed lists as a list of their elements.
bool IsContainer(const gd::Any& value) noexcept {
    return value.Tag()->contents != nullptr || value.Form() == AnyForm::Packed;
}
AnyContents ContentsOf(const gd::Any& value) {
    if (value.Tag()->contents) {
        return value.Tag()->contents(value);
    }
    return {nullptr, gd::Any::New(PackedListOf(value))}; // holds no container: no cycle
}

// Plain text, and the text value an engine String reads back as: one dynamic type, as == has it.
bool IsText(const gd::Any& value) noexcept {
    return value.Form() == AnyForm::ShortText || value.Form() == AnyForm::Text ||
           value.Holds<gd::String::Unicode>();
}

// Past this many containers inside one another, or this much stack below the walk's first
// container, the values are taken to be built without end (a cycle through storage that the
// walk cannot recognise, such as an engine dictionary that holds itself, read back as a new
// handle at every level): the comparison aborts instead of overflowing the stack. The stack
// bound is what holds in practice (a level takes a few kilobytes with the engine's reads on it,
// more under the sanitizers); it leaves room on the main thread's stack and on the main
// function's coroutine stack of 4 MiB alike.
constexpr std::size_t kDeepest = 4096;
constexpr std::uintptr_t kStackBudget = std::uintptr_t{1} << 20;

// The pairs of containers whose comparison is under way. Meeting a pair again means both sides
// lead back into themselves in the same way; the pair is taken as equal there, and the
// comparison already under way decides.
class Walk {
public:
    bool Equal(const gd::Any& a, const gd::Any& b);

private:
    bool EqualContainers(const gd::Any& a, const gd::Any& b);
    bool EqualMaps(const Map<gd::Any, gd::Any>& a, const Map<gd::Any, gd::Any>& b);
    bool EqualLists(const gd::Array::Contains<gd::Any>& a, const gd::Array::Contains<gd::Any>& b);

    std::vector<std::pair<const void*, const void*>> open_;
    // The frame of the first container compared; stacks grow down from it.
    std::uintptr_t base_ = 0;
};

bool Walk::Equal(const gd::Any& a, const gd::Any& b) {
    if (a.Form() == AnyForm::Engine || b.Form() == AnyForm::Engine) {
        const gd::Any left = a.Form() == AnyForm::Engine ? a.Interface() : a;
        const gd::Any right = b.Form() == AnyForm::Engine ? b.Interface() : b;
        if (left.Form() == AnyForm::Engine || right.Form() == AnyForm::Engine) {
            return left == right; // no plain value behind it: the same engine value or not
        }
        return Equal(left, right);
    }
    if (IsText(a) || IsText(b)) {
        return IsText(a) && IsText(b) && a.String() == b.String();
    }
    if (a.IsNil() || b.IsNil()) {
        return a.IsNil() && b.IsNil();
    }
    if (a.Tag() == b.Tag() && a.Form() == AnyForm::Packed) {
        return PackedEqual(a, b);
    }
    if (IsContainer(a) && IsContainer(b)) {
        return a.Type() == b.Type() && EqualContainers(a, b);
    }
    if (a.Tag() == b.Tag()) {
        // Lists and maps of dynamic values are plain boxed values: their elements are followed
        // as a container's are, so a container inside one compares by its contents too.
        if (const auto left = a.TryGet<std::vector<gd::Any>>()) {
            const auto right = b.TryGet<std::vector<gd::Any>>();
            return std::equal(left->begin(), left->end(), right->begin(), right->end(),
                              [&](const gd::Any& x, const gd::Any& y) { return Equal(x, y); });
        }
        if (const auto left = a.TryGet<std::unordered_map<gd::Any, gd::Any>>()) {
            const auto right = b.TryGet<std::unordered_map<gd::Any, gd::Any>>();
            if (left->size() != right->size()) {
                return false;
            }
            for (const auto& [key, value] : *left) {
                const auto found = right->find(key);
                if (found == right->end() || !Equal(value, found->second)) {
                    return false;
                }
            }
            return true;
        }
    }
    return a.Tag() == b.Tag() && a == b;
}

bool Walk::EqualContainers(const gd::Any& a, const gd::Any& b) {
    const AnyContents left = ContentsOf(a);
    const AnyContents right = ContentsOf(b);
    const std::pair<const void*, const void*> pair{left.storage, right.storage};
    if (left.storage && right.storage &&
        std::find(open_.begin(), open_.end(), pair) != open_.end()) {
        return true;
    }
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (base_ == 0) {
        base_ = here;
    }
    if (open_.size() >= kDeepest || (base_ > here && base_ - here > kStackBudget)) {
        throw gd::Abort("variant comparison: containers nested too deeply to compare");
    }
    open_.push_back(pair);
    bool equal = false;
    if (const auto map = left.untyped.TryGet<Map<gd::Any, gd::Any>>()) {
        equal = EqualMaps(*map, *right.untyped.TryGet<Map<gd::Any, gd::Any>>());
    } else {
        equal = EqualLists(*left.untyped.TryGet<gd::Array::Contains<gd::Any>>(),
                           *right.untyped.TryGet<gd::Array::Contains<gd::Any>>());
    }
    open_.pop_back();
    return equal;
}

bool Walk::EqualMaps(const Map<gd::Any, gd::Any>& a, const Map<gd::Any, gd::Any>& b) {
    if (!a.proxy() || !b.proxy()) {
        return !a.proxy() && !b.proxy();
    }
    if (a.Len() != b.Len()) {
        return false;
    }
    bool equal = true;
    a.Iter().Run([&](const gd::Any& key, const gd::Any& value) {
        auto [theirs, found] = b.Lookup(key);
        equal = found && Equal(value, theirs);
        return equal;
    });
    return equal;
}

bool Walk::EqualLists(const gd::Array::Contains<gd::Any>& a,
                      const gd::Array::Contains<gd::Any>& b) {
    const std::int64_t length = a.Len();
    if (length != b.Len()) {
        return false;
    }
    for (std::int64_t index = 0; index < length; ++index) {
        if (!Equal(a.Index(index), b.Index(index))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool DeepEqual(const gd::Any& a, const gd::Any& b) {
    Walk walk;
    return walk.Equal(a, b);
}

} // namespace gd::Dictionary
