// VariantProxy's operations: each resolves the state to its engine variant and asks the engine.
#include "internal/variant_proxy.h"

#include "internal/base/abort.h"
#include "internal/convert/convert.h"

#include <complex>
#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace gd::internal {
namespace {

using Handle = pointers::Handle<VariantTag, 3>;

// Backs a dynamic value with an engine variant, turning a sixteen-byte state into a handle, then a
// raw engine variant, then a C++ value, and back again. The makers write a value through its
// conversion trait, give the result to a new handle and return only that handle's slot and
// revision. The readers go the other way: Resolve() reloads the handle from its slot, and the
// trait takes the value out, after an engine conversion if the type differs. Convert() picks its
// reader at run time by type identity. The proxy keeps no data of its own, so a state is usable
// just as long as its slot still holds that revision.
State StateOf(const Variant& variant) noexcept {
    return {variant.sentinal, variant.revision};
}

// Put() hands over an owned raw variant and Own() gives it a slot, so the state that comes back
// names a temporary: the sweep releases it unless it is used, pinned or freed first.
template <typename T>
State Make(const T& value) {
    return StateOf(Variant::Own(convert::Traits<T>::Put(value)));
}

template <typename T>
T Read(const State& state) {
    const convert::Raw raw = VariantProxy::Resolve(state).Resolve();
    Result<T> value = convert::Traits<T>::Take(raw);
    if (!value) {
        Fail(value.error().message());
    }
    return std::move(value).value();
}

// Reads the variant as T after testing its engine type: another type is converted by the
// engine when it can be, and aborts otherwise.
template <typename T>
T ReadExactly(const State& state, gd::Type type) {
    // Resolving twice is deliberate in form: the static Resolve() turns the state into a handle,
    // and the handle's own Resolve() gives the raw variant and marks the handle used.
    const convert::Raw raw = VariantProxy::Resolve(state).Resolve();
    if (convert::TypeOf(raw) == type) {
        return convert::Traits<T>::Take(raw).value();
    }
    // The converted variant is a second, owned one, so it needs a name that lives until Take() has
    // read it; the variant behind the state stays as it was. Int() on a Float variant, for
    // example, fails the type test above and reads its result from here.
    const convert::Owned converted = convert::Converted(type, raw);
    return convert::Traits<T>::Take(converted.raw()).value();
}

[[noreturn]] void NotImplemented() {
    Fail("not implemented");
}

using Converter = convert::detail::WantedReader;

// Expands to one row for each type in the pack, pairing its run-time identity with the reader
// compiled for it. Keys are exact types: where std::int64_t is long, a request for long long has a
// different identity and finds no row.
template <typename... T>
std::unordered_map<std::type_index, Converter> TableOf() {
    return {{std::type_index(typeid(T)), &convert::detail::ReadWanted<T>}...};
}

// The wanted types with a fixed row in the trait table that a dynamic value can hold, by their
// run-time identity; the open families (records, enumerations, object references, game-class
// pointers, lists and maps of them) are served by the conversion's own table.
const std::unordered_map<std::type_index, Converter>& Converters() {
    // Built on the first call and shared by later ones; the language makes that first construction
    // happen once even with several threads. A type added here is served before the conversion's
    // own table is asked.
    static const auto table =
        TableOf<bool, std::int8_t, std::int16_t, std::int32_t, std::int64_t, std::uint8_t,
                std::uint16_t, std::uint32_t, std::uint64_t, float, double, std::complex<float>,
                std::complex<double>, std::string, gd::String::Unicode, gd::String::Name,
                gd::Path::ToNode, gd::Vector2, gd::Vector2i, gd::Rect2, gd::Rect2i, gd::Vector3,
                gd::Vector3i, gd::Transform2D, gd::Vector4, gd::Vector4i, gd::Plane, gd::Quaternion,
                gd::AABB, gd::Basis, gd::Transform3D, gd::Projection, gd::Color, gd::Euler::Radians,
                gd::Euler::Degrees, gd::RID::Any, gd::Signal::Any, gdreference::Object, gd::Object,
                gd::ObjectID, std::vector<std::uint8_t>, std::vector<std::int32_t>,
                std::vector<std::int64_t>, std::vector<float>, std::vector<double>,
                std::vector<std::string>, std::vector<gd::Vector2>, std::vector<gd::Vector3>,
                std::vector<gd::Color>, std::vector<gd::Vector4>, std::vector<gd::Any>,
                std::map<std::string, gd::Any>, gd::Any>();
    return table;
}

// A C++ type's readable name, for the message about a type without an engine form.
std::string ReadableName(std::type_index type) {
    int status = 0;
    // With a null buffer the demangler allocates the text with malloc, so it has to go back
    // through std::free and not delete. On failure the pointer is null, which free accepts, and
    // the mangled name is used instead.
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable != nullptr ? readable : type.name();
    std::free(readable);
    return name;
}

} // namespace

const VariantProxy& VariantProxy::Instance() noexcept {
    static const VariantProxy proxy;
    return proxy;
}

// Copies just the two handle numbers, so it neither touches the slot nor marks the handle used. A
// stale handle can therefore be wrapped, and shows only at the first operation.
gd::Any VariantProxy::Wrap(const Variant& variant) noexcept {
    return gd::Any::Implementation(Instance(), StateOf(variant));
}

Variant VariantProxy::Resolve(const State& state) {
    Variant variant;
    // Load() returns the base handle, so only the base part of the Variant is assigned. That is
    // the whole of it, as Variant adds no fields to its base.
    static_cast<Handle&>(variant) = pointers::Load<Handle>({state[0], state[1]});
    return variant;
}

bool VariantProxy::Bool(const State& state) const {
    return ReadExactly<bool>(state, gd::Type::Bool);
}
std::int64_t VariantProxy::Int(const State& state) const {
    return ReadExactly<std::int64_t>(state, gd::Type::Int);
}
double VariantProxy::Float(const State& state) const {
    return ReadExactly<double>(state, gd::Type::Float);
}
// One name serves as method, record and type enumerator: Color becomes gd::Color
// VariantProxy::Color(), reading with gd::Type::Color. The gd:: prefix is needed, because inside
// the class the bare name finds the method.
#define GD_PROXY_GETTER(Record)                                                                    \
    gd::Record VariantProxy::Record(const State& state) const {                                    \
        return ReadExactly<gd::Record>(state, gd::Type::Record);                                   \
    }
GD_PROXY_GETTER(Vector2)
GD_PROXY_GETTER(Vector2i)
GD_PROXY_GETTER(Rect2)
GD_PROXY_GETTER(Rect2i)
GD_PROXY_GETTER(Vector3)
GD_PROXY_GETTER(Vector3i)
GD_PROXY_GETTER(Transform2D)
GD_PROXY_GETTER(Vector4)
GD_PROXY_GETTER(Vector4i)
GD_PROXY_GETTER(Plane)
GD_PROXY_GETTER(Quaternion)
GD_PROXY_GETTER(AABB)
GD_PROXY_GETTER(Basis)
GD_PROXY_GETTER(Transform3D)
GD_PROXY_GETTER(Projection)
GD_PROXY_GETTER(Color)
#undef GD_PROXY_GETTER

gd::Any VariantProxy::Interface(const State& state) const {
    return Resolve(state).Interface();
}

gd::RID::Any VariantProxy::RID(const State& state) const {
    return ReadExactly<gd::RID::Any>(state, gd::Type::RID);
}

SharedBuffer<std::uint8_t> VariantProxy::Bytes(const State& state) const {
    // The bytes are copied into a vector of their own, so the returned buffer does not depend on
    // the engine variant living on. A variant of another type is converted to a packed byte array
    // first.
    std::vector<std::uint8_t> bytes =
        ReadExactly<std::vector<std::uint8_t>>(state, gd::Type::PackedByteArray);
    return SharedBuffer<std::uint8_t>::Make(std::move(bytes));
}

State VariantProxy::New(const gd::Any& value) const {
    return StateOf(convert::NewVariant(value));
}
State VariantProxy::NewBool(bool value) const {
    return Make(value);
}
State VariantProxy::NewInt(std::int64_t value) const {
    return Make(value);
}
State VariantProxy::NewFloat(double value) const {
    return Make(value);
}
// The parameter type is given apart from the record name because it has to match the header's
// declaration exactly: small records come by value, while those such as Transform3D come by const
// reference.
#define GD_PROXY_MAKER(Record, Parameter)                                                          \
    State VariantProxy::New##Record(Parameter value) const {                                       \
        return Make(value);                                                                        \
    }
GD_PROXY_MAKER(Vector2, gd::Vector2)
GD_PROXY_MAKER(Vector2i, gd::Vector2i)
GD_PROXY_MAKER(Rect2, gd::Rect2)
GD_PROXY_MAKER(Rect2i, gd::Rect2i)
GD_PROXY_MAKER(Vector3, gd::Vector3)
GD_PROXY_MAKER(Vector3i, gd::Vector3i)
GD_PROXY_MAKER(Transform2D, const gd::Transform2D&)
GD_PROXY_MAKER(Vector4, gd::Vector4)
GD_PROXY_MAKER(Vector4i, gd::Vector4i)
GD_PROXY_MAKER(Plane, gd::Plane)
GD_PROXY_MAKER(Quaternion, gd::Quaternion)
GD_PROXY_MAKER(AABB, const gd::AABB&)
GD_PROXY_MAKER(Basis, const gd::Basis&)
GD_PROXY_MAKER(Transform3D, const gd::Transform3D&)
GD_PROXY_MAKER(Projection, const gd::Projection&)
GD_PROXY_MAKER(Color, gd::Color)
GD_PROXY_MAKER(RID, gd::RID::Any)
#undef GD_PROXY_MAKER

State VariantProxy::NewBytes(std::span<const std::uint8_t> value) const {
    // Writes straight from the span's pointer and length, so no vector has to be built first as
    // going through Make() would require.
    return StateOf(Variant::Own(
        convert::detail::PutPackedBytes(gd::Type::PackedByteArray, value.data(), value.size(), 1)));
}

// Looks in the fixed table first, then in the conversion's table for open families, and aborts
// with both type names when neither knows the wanted type. The state is resolved before either
// lookup, so a stale one aborts whatever type was asked for.
gd::Any VariantProxy::Convert(const State& state, std::type_index wanted) const {
    const convert::Raw raw = Resolve(state).Resolve();
    const auto& table = Converters();
    if (const auto found = table.find(wanted); found != table.end()) {
        return found->second(raw);
    }
    if (const Converter read = convert::detail::WantedReaderOf(wanted)) {
        return read(raw);
    }
    // The variant's type in the engine's words; the wanted type has none.
    Fail("gd.Variant: cannot convert " + std::string(convert::EngineName(convert::TypeOf(raw))) +
         " to " + ReadableName(wanted) + ", a type without an engine form");
}

bool VariantProxy::AssignableTo(const State&, std::type_index) const {
    return true;
}
bool VariantProxy::ConvertibleTo(const State&, std::type_index) const {
    return true;
}

gd::Any VariantProxy::Calculate(const State&, Operator, const State&) const {
    NotImplemented();
}
gd::Any VariantProxy::Call(const State&, std::string_view, std::span<const gd::Any>) const {
    NotImplemented();
}
bool VariantProxy::Has(const State&, const gd::Any&) const {
    NotImplemented();
}
bool VariantProxy::Set(const State&, const gd::Any&, const gd::Any&) const {
    NotImplemented();
}
std::optional<gd::Any> VariantProxy::Get(const State&, const gd::Any&) const {
    NotImplemented();
}
void VariantProxy::Iter(const State&,
                        const std::function<bool(const gd::Any&, const gd::Any&)>&) const {
    NotImplemented();
}
std::uint32_t VariantProxy::Hash(const State&, std::int64_t) const {
    NotImplemented();
}
gd::Any VariantProxy::Duplicate(const State&) const {
    NotImplemented();
}

gd::Type VariantProxy::Type(const State& state) const {
    return Resolve(state).Type();
}

std::string VariantProxy::String(const State& state) const {
    return convert::TextOf(Resolve(state).Resolve());
}

bool VariantProxy::KeepAlive(const State& state) const {
    // Both words zero means the state names no variant, so there is nothing to keep and the answer
    // is true. A state with just one zero word goes through the handle test.
    if (state[0] == 0 && state[1] == 0) {
        return true;
    }
    // The handle is filled in by hand instead of through Resolve(), which would abort on a stale
    // state; here staleness is an answer, false.
    Handle handle;
    handle.sentinal = state[0];
    handle.revision = state[1];
    return !pointers::Bad(handle); // a live handle is marked used by the test itself
}

void VariantProxy::Free(const State& state) const {
    Resolve(state).Free();
}

Variant InternalVariant(const gd::Any& value) {
    return convert::NewVariant(value);
}

} // namespace gd::internal
