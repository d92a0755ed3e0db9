// The handle to one engine variant in the value-handle tables, its iteration companions and the
// operations it offers over the engine's variant interface, called directly (never the ring).
#pragma once

#include "internal/base/result.h"
#include "internal/convert/engine.h"
#include "internal/gdreference/gdreference.h"
#include "internal/pointers/pointers.h"
#include "variant/any.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace gd::internal {

struct VariantTag;
struct IteratorTag;

// Copying a Variant copies the handle: both copies name the same engine variant.
struct Variant : pointers::Handle<VariantTag, 3> {
    // A new temporary handle taking `raw` over, released by the sweep unless used, pinned or
    // freed.
    static Variant Own(convert::Owned raw);
    // A handle that only carries `raw`, for a value the engine is taking over: it has no slot,
    // so neither the sweep nor Free can ever destroy what the engine now owns.
    static Variant Track(const convert::Raw& raw);

    // The engine variant behind the handle; aborts for a stale handle and marks it used.
    convert::Raw Resolve() const;

    // Releases at once; a stale, freed or zero handle is ignored, so nothing is destroyed twice.
    void Free() const noexcept;
    Variant Copy() const;
    gd::Type Type() const;
    std::pair<Variant, bool> Get(const Variant& key) const;
    bool Set(const Variant& key, const Variant& value) const;
    // The method by name with the arguments' raw variants; the result is registered either way.
    std::pair<Variant, Result<void>> Call(std::string_view method,
                                          std::span<const Variant> arguments) const;
    std::int64_t Hash() const;
    std::int64_t RecursiveHash(std::int64_t recursion) const;

    // Typed getters: the variant must hold exactly that engine type; anything else aborts.
    bool Bool() const;
    std::int64_t Int() const;
    double Float() const;
    gd::Vector2 Vector2() const;
    gd::Vector2i Vector2i() const;
    gd::Rect2 Rect2() const;
    gd::Rect2i Rect2i() const;
    gd::Vector3 Vector3() const;
    gd::Vector3i Vector3i() const;
    gd::Transform2D Transform2D() const;
    gd::Vector4 Vector4() const;
    gd::Vector4i Vector4i() const;
    gd::Plane Plane() const;
    gd::Quaternion Quaternion() const;
    gd::AABB AABB() const;
    gd::Basis Basis() const;
    gd::Transform3D Transform3D() const;
    gd::Projection Projection() const;
    gd::Color Color() const;

    // The plain library value of the variant, by its engine type.
    gd::Any Interface() const;

    class Iterator Iterate() const;
};

// The iteration state, an engine variant of its own in the iterator table.
struct IterationState : pointers::Handle<IteratorTag, 3> {
    void Free() const noexcept;
};

// An iterated variant (the caller's handle, shared) and its state.
class Iterator {
public:
    Iterator(Variant self, IterationState state) noexcept : self_(self), state_(state) {}
    // Advances; false once the iteration has ended.
    bool Next() const;
    // The current element as a new handle.
    Variant Value() const;
    // Whether the engine had a first element when the iteration started.
    bool Started() const noexcept { return started_; }
    const IterationState& State() const noexcept { return state_; }

private:
    friend struct Variant;
    Variant self_;
    IterationState state_;
    bool started_ = false;
};

// Turns an object read from an engine variant into the typed reference registered for its
// class name; class registration replaces it at start. The default keeps the bare reference.
using ObjectAsHook = gd::Any (*)(std::string_view class_name, const gdreference::Object& object);
gd::Any BareObject(std::string_view class_name, const gdreference::Object& object);
inline ObjectAsHook ObjectAs = &BareObject;

// The library instance extending an engine object and the name of the class it was made as;
// {null, ""} when the object is no instance of the library's. Class registration installs it.
struct ExtensionInstance {
    void* instance = nullptr;
    std::string_view class_name;
};
using ExtensionInstanceLookupHook = ExtensionInstance (*)(void* object);
inline ExtensionInstanceLookupHook ExtensionInstanceLookup = nullptr;

// The object an Object variant holds, borrowed for the current frame; zero for a null or
// deleted object. Read by instance id, so no reference count changes hands.
gdreference::Object VariantAsObject(const convert::Raw& raw);

// The engine type number of a builtin type's name, and the library type that holds its values.
struct NamedType {
    gd::Type type;
    std::string_view library;
};
NamedType VariantTypeFromName(std::string_view name);

} // namespace gd::internal
