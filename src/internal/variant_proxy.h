// VariantProxy: the implementation behind an Any whose value lives in the engine; its sixteen
// bytes of state are the slot and revision of an engine variant's handle.
#pragma once

#include "internal/variant.h"
#include "variant/any.h"

namespace gd::internal {

// Lets an Any carry a value that lives in the engine, by answering the Any interface with
// operations on an engine variant. A maker creates the variant and returns its state; the Any
// holds that state beside this implementation and passes it back with each request, where it is
// resolved to a handle again. The class has no fields and its operations are const, so one
// instance can serve all engine-backed values. The state is only a name for the variant: copying
// it does not copy the value, and freeing the variant makes the other copies stale.
class VariantProxy final : public gd::API {
public:
    // The one shared implementation.
    static const VariantProxy& Instance() noexcept;

    // An engine-backed Any over the handle; nothing is checked until it is used.
    static gd::Any Wrap(const Variant& variant) noexcept;
    // The handle a state names, read again from its slot (aborts for a stale state).
    static Variant Resolve(const State& state);

    // The typed getters from here to Color, and RID and Bytes below, read the variant directly
    // when it has the named type and otherwise have the engine convert it, aborting if that fails.
    // The getters of Variant itself are stricter and abort for any other type.
    bool Bool(const State& state) const override;
    std::int64_t Int(const State& state) const override;
    double Float(const State& state) const override;
    // The method hides the type of the same name inside this class, so records and gd::Type must
    // keep their gd:: prefix in declarations added here.
    gd::Vector2 Vector2(const State& state) const override;
    gd::Vector2i Vector2i(const State& state) const override;
    gd::Rect2 Rect2(const State& state) const override;
    gd::Rect2i Rect2i(const State& state) const override;
    gd::Vector3 Vector3(const State& state) const override;
    gd::Vector3i Vector3i(const State& state) const override;
    gd::Transform2D Transform2D(const State& state) const override;
    gd::Vector4 Vector4(const State& state) const override;
    gd::Vector4i Vector4i(const State& state) const override;
    gd::Plane Plane(const State& state) const override;
    gd::Quaternion Quaternion(const State& state) const override;
    gd::AABB AABB(const State& state) const override;
    gd::Basis Basis(const State& state) const override;
    gd::Transform3D Transform3D(const State& state) const override;
    gd::Projection Projection(const State& state) const override;
    gd::Color Color(const State& state) const override;
    gd::Any Interface(const State& state) const override;
    gd::RID::Any RID(const State& state) const override;
    SharedBuffer<std::uint8_t> Bytes(const State& state) const override;

    // The makers return a state for a fresh engine variant, independent of the argument it was
    // made from. It is a temporary, so a caller that holds on to the state has to keep it alive.
    State New(const gd::Any& value) const override;
    State NewBool(bool value) const override;
    State NewInt(std::int64_t value) const override;
    State NewFloat(double value) const override;
    State NewVector2(gd::Vector2 value) const override;
    State NewVector2i(gd::Vector2i value) const override;
    State NewRect2(gd::Rect2 value) const override;
    State NewRect2i(gd::Rect2i value) const override;
    State NewVector3(gd::Vector3 value) const override;
    State NewVector3i(gd::Vector3i value) const override;
    State NewTransform2D(const gd::Transform2D& value) const override;
    State NewVector4(gd::Vector4 value) const override;
    State NewVector4i(gd::Vector4i value) const override;
    State NewPlane(gd::Plane value) const override;
    State NewQuaternion(gd::Quaternion value) const override;
    State NewAABB(const gd::AABB& value) const override;
    State NewBasis(const gd::Basis& value) const override;
    State NewTransform3D(const gd::Transform3D& value) const override;
    State NewProjection(const gd::Projection& value) const override;
    State NewColor(gd::Color value) const override;
    State NewRID(gd::RID::Any value) const override;
    State NewBytes(std::span<const std::uint8_t> value) const override;

    // The wanted type is known only at run time, so the result comes back inside an Any instead of
    // as a typed value.
    gd::Any Convert(const State& state, std::type_index wanted) const override;
    bool AssignableTo(const State& state, std::type_index wanted) const override;
    bool ConvertibleTo(const State& state, std::type_index wanted) const override;

    gd::Any Calculate(const State& state, Operator op, const State& other) const override;
    gd::Any Call(const State& state, std::string_view method,
                 std::span<const gd::Any> arguments) const override;
    bool Has(const State& state, const gd::Any& key) const override;
    bool Set(const State& state, const gd::Any& key, const gd::Any& value) const override;
    std::optional<gd::Any> Get(const State& state, const gd::Any& key) const override;
    void
    Iter(const State& state,
         const std::function<bool(const gd::Any& key, const gd::Any& value)>& visit) const override;
    std::uint32_t Hash(const State& state, std::int64_t recursion) const override;
    gd::Any Duplicate(const State& state) const override;

    gd::Type Type(const State& state) const override;
    std::string String(const State& state) const override;
    // Tells whether the state still names a live variant and marks it used on the way, so asking
    // also saves it from the sweep. A stale state gives false here, where the reading methods
    // abort.
    bool KeepAlive(const State& state) const override;
    void Free(const State& state) const override;
};

// A dynamic value as an engine variant the library keeps (the sweep releases it).
Variant InternalVariant(const gd::Any& value);

} // namespace gd::internal
