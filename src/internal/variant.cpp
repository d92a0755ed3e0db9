// The engine variant handle's operations: one engine call each plus the handle-table work.
#include "internal/variant.h"

#include "internal/base/abort.h"
#include "internal/convert/convert.h"

#include <array>
#include <vector>

namespace gd::internal {
namespace {

namespace gdx = gd::gdextension;
using EngineVariant = convert::Raw;

EngineVariant ToRaw(const Variant::Raw& words) {
    EngineVariant raw;
    raw.raw[0] = words[0];
    raw.raw[1] = words[1];
    raw.raw[2] = words[2];
    return raw;
}

Variant::Raw ToWords(const EngineVariant& raw) {
    return {raw.raw[0], raw.raw[1], raw.raw[2]};
}

void DestroyVariant(const std::uint64_t* payload) noexcept {
    EngineVariant raw;
    raw.raw[0] = payload[0];
    raw.raw[1] = payload[1];
    raw.raw[2] = payload[2];
    gdx::Host.Variants.Unsafe.Free(raw);
}

template <typename T>
T Exactly(const Variant& variant, gd::Type wanted) {
    const EngineVariant raw = variant.Resolve();
    const gd::Type held = convert::TypeOf(raw);
    if (held != wanted) {
        Fail("variant conversion: variant is " + std::string(convert::EngineName(held)) + ", not " +
             std::string(convert::EngineName(wanted)));
    }
    return convert::Traits<T>::Take(raw).value();
}

} // namespace

Variant Variant::Own(convert::Owned raw) {
    Variant handle;
    static_cast<pointers::Handle<VariantTag, 3>&>(handle) =
        pointers::New<pointers::Handle<VariantTag, 3>>(ToWords(raw.raw()), &DestroyVariant);
    // The handle's slot destroys it from now on.
    (void)raw.release();
    return handle;
}

Variant Variant::Track(const EngineVariant& raw) {
    Variant handle;
    static_cast<pointers::Handle<VariantTag, 3>&>(handle) =
        pointers::Raw<pointers::Handle<VariantTag, 3>>(ToWords(raw));
    return handle;
}

EngineVariant Variant::Resolve() const {
    return ToRaw(pointers::Get(static_cast<const pointers::Handle<VariantTag, 3>&>(*this)));
}

void Variant::Free() const noexcept {
    auto [words, live] = pointers::End(static_cast<const pointers::Handle<VariantTag, 3>&>(*this));
    if (live) {
        EngineVariant raw = ToRaw(words);
        convert::Destroy(raw);
    }
}

Variant Variant::Copy() const {
    return Own(convert::Copy(Resolve()));
}

gd::Type Variant::Type() const {
    return convert::TypeOf(Resolve());
}

std::pair<Variant, bool> Variant::Get(const Variant& key) const {
    const EngineVariant self = Resolve();
    EngineVariant result;
    const bool ok = gdx::Host.Variants.Get.Index(self, key.Resolve(), &result);
    return {Own(convert::Owned::Adopt(result)), ok};
}

bool Variant::Set(const Variant& key, const Variant& value) const {
    EngineVariant self = Resolve();
    const bool ok = gdx::Host.Variants.Set.Index(&self, key.Resolve(), value.Resolve());
    // A store may change the variant itself (a vector's component), so the slot takes it back.
    pointers::Set(static_cast<const pointers::Handle<VariantTag, 3>&>(*this), ToWords(self));
    return ok;
}

std::pair<Variant, Result<void>> Variant::Call(std::string_view method,
                                               std::span<const Variant> arguments) const {
    if (arguments.size() > gdx::max_variant_arguments) {
        Fail("gd.Variant.Call: more than 16 arguments");
    }
    std::array<EngineVariant, gdx::max_variant_arguments> raws{};
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        raws[index] = arguments[index].Resolve();
    }
    const EngineVariant self = Resolve();
    gdx::StringName name = gdx::Host.Strings.Intern.UTF8(method);
    EngineVariant result;
    gdx::CallError error{};
    gdx::Host.Variants.Call(self, name, &result,
                            std::span<const EngineVariant>(raws.data(), arguments.size()), &error);
    convert::DestroyNative(gd::Type::StringName, &name);
    return {Own(convert::Owned::Adopt(result)), gdx::CallErrorResult(error)};
}

std::int64_t Variant::Hash() const {
    gdx::Int hash = 0;
    gdx::Host.Variants.Hash(Resolve(), &hash);
    return hash;
}

std::int64_t Variant::RecursiveHash(std::int64_t recursion) const {
    gdx::Int hash = 0;
    gdx::Host.Variants.Deep.Hash(Resolve(), recursion, &hash);
    return hash;
}

bool Variant::Bool() const {
    return Exactly<bool>(*this, gd::Type::Bool);
}
std::int64_t Variant::Int() const {
    return Exactly<std::int64_t>(*this, gd::Type::Int);
}
double Variant::Float() const {
    return Exactly<double>(*this, gd::Type::Float);
}
#define GD_VARIANT_GETTER(Record)                                                                  \
    gd::Record Variant::Record() const {                                                           \
        return Exactly<gd::Record>(*this, gd::Type::Record);                                       \
    }
GD_VARIANT_GETTER(Vector2)
GD_VARIANT_GETTER(Vector2i)
GD_VARIANT_GETTER(Rect2)
GD_VARIANT_GETTER(Rect2i)
GD_VARIANT_GETTER(Vector3)
GD_VARIANT_GETTER(Vector3i)
GD_VARIANT_GETTER(Transform2D)
GD_VARIANT_GETTER(Vector4)
GD_VARIANT_GETTER(Vector4i)
GD_VARIANT_GETTER(Plane)
GD_VARIANT_GETTER(Quaternion)
GD_VARIANT_GETTER(AABB)
GD_VARIANT_GETTER(Basis)
GD_VARIANT_GETTER(Transform3D)
GD_VARIANT_GETTER(Projection)
GD_VARIANT_GETTER(Color)
#undef GD_VARIANT_GETTER

gd::Any Variant::Interface() const {
    return convert::Interface(Resolve());
}

Iterator Variant::Iterate() const {
    const EngineVariant self = Resolve();
    gdx::Iterator state;
    gdx::CallError error{};
    const bool first = gdx::Host.Iterators.Make(self, &state, &error);
    if (error.type != gdx::call_error::ok) {
        Fail("failed to initialize iterator");
    }
    IterationState handle;
    static_cast<pointers::Handle<IteratorTag, 3>&>(handle) =
        pointers::New<pointers::Handle<IteratorTag, 3>>({state.raw[0], state.raw[1], state.raw[2]},
                                                        &DestroyVariant);
    Iterator iterator(*this, handle);
    iterator.started_ = first;
    return iterator;
}

void IterationState::Free() const noexcept {
    auto [words, live] = pointers::End(static_cast<const pointers::Handle<IteratorTag, 3>&>(*this));
    if (live) {
        EngineVariant raw = ToRaw(words);
        convert::Destroy(raw);
    }
}

bool Iterator::Next() const {
    const auto& handle = static_cast<const pointers::Handle<IteratorTag, 3>&>(state_);
    const auto words = pointers::Get(handle);
    gdx::Iterator scratch;
    scratch.raw[0] = words[0];
    scratch.raw[1] = words[1];
    scratch.raw[2] = words[2];
    gdx::CallError error{};
    const bool more = gdx::Host.Iterators.Next(self_.Resolve(), &scratch, &error);
    pointers::Set(handle, {scratch.raw[0], scratch.raw[1], scratch.raw[2]});
    return more;
}

Variant Iterator::Value() const {
    const EngineVariant self = self_.Resolve();
    const auto words = pointers::Get(static_cast<const pointers::Handle<IteratorTag, 3>&>(state_));
    gdx::Iterator state;
    state.raw[0] = words[0];
    state.raw[1] = words[1];
    state.raw[2] = words[2];
    EngineVariant made;
    gdx::CallError error{};
    gdx::Host.Iterators.Load(self, state, &made, &error);
    convert::Owned result = convert::Owned::Adopt(made);
    if (error.type != gdx::call_error::ok) {
        Fail("failed to get iterator value");
    }
    return Variant::Own(std::move(result));
}

gd::Any BareObject(std::string_view, const gdreference::Object& object) {
    return gd::Any::New(object);
}

gdreference::Object VariantAsObject(const EngineVariant& raw) {
    if (convert::TypeOf(raw) != gd::Type::Object) {
        Fail("variant conversion: variant is " +
             std::string(convert::EngineName(convert::TypeOf(raw))) + ", not Object");
    }
    gdx::ObjectID id = 0;
    gdx::Host.Objects.ID.InsideVariant(raw, &id);
    void* object = id == 0 ? nullptr : gdx::Host.Objects.Lookup(id);
    return object == nullptr ? gdreference::Object{} : gdreference::LetObject(object);
}

NamedType VariantTypeFromName(std::string_view name) {
    struct Row {
        std::string_view name;
        gd::Type type;
        std::string_view library;
    };
    static constexpr Row rows[] = {
        {"Nil", gd::Type::Nil, ""},
        {"Bool", gd::Type::Bool, "bool"},
        {"bool", gd::Type::Bool, "bool"},
        {"Int", gd::Type::Int, "int64"},
        {"int", gd::Type::Int, "int64"},
        {"Float", gd::Type::Float, "float64"},
        {"float", gd::Type::Float, "float64"},
        {"String", gd::Type::String, "internal.String"},
        {"Vector2", gd::Type::Vector2, "Vector2"},
        {"Vector2i", gd::Type::Vector2i, "Vector2i"},
        {"Rect2", gd::Type::Rect2, "Rect2"},
        {"Rect2i", gd::Type::Rect2i, "Rect2i"},
        {"Vector3", gd::Type::Vector3, "Vector3"},
        {"Vector3i", gd::Type::Vector3i, "Vector3i"},
        {"Transform2D", gd::Type::Transform2D, "Transform2D"},
        {"Vector4", gd::Type::Vector4, "Vector4"},
        {"Vector4i", gd::Type::Vector4i, "Vector4i"},
        {"Plane", gd::Type::Plane, "Plane"},
        {"Quaternion", gd::Type::Quaternion, "Quaternion"},
        {"AABB", gd::Type::AABB, "AABB"},
        {"Basis", gd::Type::Basis, "Basis"},
        {"Transform3D", gd::Type::Transform3D, "Transform3D"},
        {"Projection", gd::Type::Projection, "Projection"},
        {"Color", gd::Type::Color, "Color"},
        {"StringName", gd::Type::StringName, "internal.StringName"},
        {"NodePath", gd::Type::NodePath, "internal.NodePath"},
        {"RID", gd::Type::RID, "RID.Any"},
        {"Object", gd::Type::Object, "uintptr"},
        {"Callable", gd::Type::Callable, "internal.Callable"},
        {"Signal", gd::Type::Signal, "internal.Signal"},
        {"Dictionary", gd::Type::Dictionary, "internal.Dictionary"},
        {"Array", gd::Type::Array, "internal.Array"},
        {"PackedByteArray", gd::Type::PackedByteArray, "internal.PackedByteArray"},
        {"PackedInt32Array", gd::Type::PackedInt32Array, "internal.PackedInt32Array"},
        {"PackedInt64Array", gd::Type::PackedInt64Array, "internal.PackedInt64Array"},
        {"PackedFloat32Array", gd::Type::PackedFloat32Array, "internal.PackedFloat32Array"},
        {"PackedFloat64Array", gd::Type::PackedFloat64Array, "internal.PackedFloat64Array"},
        {"PackedStringArray", gd::Type::PackedStringArray, "internal.PackedStringArray"},
        {"PackedVector2Array", gd::Type::PackedVector2Array, "internal.PackedVector2Array"},
        {"PackedVector3Array", gd::Type::PackedVector3Array, "internal.PackedVector3Array"},
        {"PackedColorArray", gd::Type::PackedColorArray, "internal.PackedColorArray"},
        {"PackedVector4Array", gd::Type::PackedVector4Array, "internal.PackedVector4Array"},
    };
    for (const Row& row : rows) {
        if (row.name == name) {
            return {row.type, row.library};
        }
    }
    Fail("gdextension.variantTypeFromName: unknown type " + std::string(name));
}

} // namespace gd::internal
