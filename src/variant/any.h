// Any: the dynamic value. Sixteen bytes of inline data plus one slot saying what is held: small
// numbers and vectors inline, text and packed lists in shared reference-counted storage, other
// values boxed, or an engine-backed implementation with its sixteen-byte state.
#pragma once

#include "internal/base/abort.h"
#include "variant/AABB/AABB.h"
#include "variant/Angle/Angle.h"
#include "variant/Basis/Basis.h"
#include "variant/Color/Color.h"
#include "variant/Path/Path.h"
#include "variant/Plane/Plane.h"
#include "variant/Projection/Projection.h"
#include "variant/Quaternion/Quaternion.h"
#include "variant/RID/RID.h"
#include "variant/Rect2/Rect2.h"
#include "variant/Rect2i/Rect2i.h"
#include "variant/String/String.h"
#include "variant/Transform2D/Transform2D.h"
#include "variant/Transform3D/Transform3D.h"
#include "variant/Vector2/Vector2.h"
#include "variant/Vector2i/Vector2i.h"
#include "variant/Vector3/Vector3.h"
#include "variant/Vector3i/Vector3i.h"
#include "variant/Vector4/Vector4.h"
#include "variant/Vector4i/Vector4i.h"
#include "variant/any_storage.h"
#include "variant/any_walk.h"
#include "variant/type.h"

#include <array>
#include <bit>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

namespace gd {

class Any;
class API;

// The sixteen bytes an engine-backed implementation keeps per value.
using State = std::array<std::uint64_t, 2>;

// How an Any holds its value.
enum class AnyForm : std::uint8_t { Nil, Inline, ShortText, Text, Packed, Boxed, Engine };

// What an Any holds, for the types the accessors and the encoding know by name.
enum class AnyKind : std::uint8_t {
    Other,
    Bool,
    Int8,
    Int16,
    Int32,
    Int64,
    Uint8,
    Uint16,
    Uint32,
    Uint64,
    Float32,
    Float64,
    Complex64,
    Complex128,
    Text,
    Vector2,
    Vector2i,
    Rect2,
    Rect2i,
    Vector3,
    Vector3i,
    Transform2D,
    Vector4,
    Vector4i,
    Plane,
    Quaternion,
    AABB,
    Basis,
    Transform3D,
    Projection,
    Color,
    RID,
    PackedBytes,
    PackedInt32,
    PackedInt64,
    PackedFloat32,
    PackedFloat64,
    PackedStrings,
    PackedVector2,
    PackedVector3,
    PackedColor,
    PackedVector4,
};

// A method that Call can reach on a held value, looked up by name.
struct AnyMethod {
    std::string_view name;
    Any (*call)(const Any& self, std::span<const Any> arguments);
};

struct AnyContents;

// The tag in an Any's slot: one per held C++ type (and form), compared by address.
} // namespace gd
namespace gd::gdreference {
class Object;
}
namespace gd {

struct AnyDescriptor {
    std::string_view name; // the library's name for the type, used in conversion messages
    gd::Type type;         // the variant type an Any holding it reports
    AnyForm form;
    AnyKind kind;
    bool (*equal)(const Any& a, const Any& b); // both hold this descriptor's type
    std::size_t (*hash)(const Any& value);
    void (*print)(const Any& value, std::string& out);
    std::span<const AnyMethod> methods;
    // A held array, dictionary or packed array as an untyped container; null for other types.
    AnyContents (*contents)(const Any& value);
    // For a type that is an engine object reference (it gives AsObject, or is the bare
    // reference): copies the held reference out, and makes the same type over another one.
    // Null for every other type.
    void (*reference)(const Any& value, gdreference::Object& out) = nullptr;
    Any (*rebind)(const gdreference::Object& reference) = nullptr;
    // For a type that can hold engine references without being one (lists, maps and records of
    // them, dynamic values inside): hands each reference inside to the keep-alive walk. Null for
    // every other type.
    void (*walk)(const Any& value, ReferenceWalk& walk) = nullptr;
};

// Customisation point for types of the library's own. A specialisation may give any of:
//   static constexpr std::string_view name;      the name in messages
//   static constexpr gd::Type type;              the variant type reported
//   static constexpr bool held_inline = true;    trivially copyable, at most 16 bytes
//   using lane = float / double / int;           inline/boxed field type, for equality and hash
//   static constexpr std::span<const AnyMethod> methods;
//   static void Print(const T&, std::string&);   the default text form
//   static std::size_t Hash(const T&);           agreeing with T's ==, for dictionary keys
//   static bool Equal(const T&, const T&);       equality for types without ==
//   static T FromText(std::string_view);         T is a text type (As converts held text to it)
template <typename T>
struct AnyTraits {};

namespace detail {

template <typename T>
constexpr bool kIsComplex = false;
template <typename F>
constexpr bool kIsComplex<std::complex<F>> = true;

template <typename T>
constexpr bool kIsVector = false;
template <typename E, typename A>
constexpr bool kIsVector<std::vector<E, A>> = true;

template <typename T>
constexpr bool kIsFixedArray = false;
template <typename E, std::size_t N>
constexpr bool kIsFixedArray<std::array<E, N>> = true;

template <typename T>
constexpr bool kIsSharedBuffer = false;
template <typename E>
constexpr bool kIsSharedBuffer<SharedBuffer<E>> = true;

template <typename T>
constexpr bool kIsFunction = false;
template <typename S>
constexpr bool kIsFunction<std::function<S>> = true;

template <typename T>
constexpr bool kIsSharedPointer = false;
template <typename P>
constexpr bool kIsSharedPointer<std::shared_ptr<P>> = true;

template <typename T>
concept MapLike = requires {
    typename T::key_type;
    typename T::mapped_type;
};

template <typename T>
concept TextLike = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
    std::is_same_v<T, const char*> || std::is_same_v<T, char*>;

// Integers are held under one fixed-width type per size and signedness, so `long` and
// `long long` of the same width are the same held type.
template <typename T>
struct CanonicalInteger {
    using type = T;
};
template <std::integral T>
requires(!std::is_same_v<T, bool>) struct CanonicalInteger<T> {
    static constexpr bool is_signed = std::is_signed_v<T> || std::is_same_v<T, char>;
    using type = std::conditional_t<
        sizeof(T) == 1, std::conditional_t<is_signed, std::int8_t, std::uint8_t>,
        std::conditional_t<
            sizeof(T) == 2, std::conditional_t<is_signed, std::int16_t, std::uint16_t>,
            std::conditional_t<sizeof(T) == 4,
                               std::conditional_t<is_signed, std::int32_t, std::uint32_t>,
                               std::conditional_t<is_signed, std::int64_t, std::uint64_t>>>>;
};
template <typename T>
using Canonical = typename CanonicalInteger<T>::type;

template <typename E>
constexpr AnyKind kPackedKind = AnyKind::Other;
template <>
inline constexpr AnyKind kPackedKind<std::uint8_t> = AnyKind::PackedBytes;
template <>
inline constexpr AnyKind kPackedKind<std::int32_t> = AnyKind::PackedInt32;
template <>
inline constexpr AnyKind kPackedKind<std::int64_t> = AnyKind::PackedInt64;
template <>
inline constexpr AnyKind kPackedKind<float> = AnyKind::PackedFloat32;
template <>
inline constexpr AnyKind kPackedKind<double> = AnyKind::PackedFloat64;
template <>
inline constexpr AnyKind kPackedKind<std::string> = AnyKind::PackedStrings;
template <>
inline constexpr AnyKind kPackedKind<gd::Vector2> = AnyKind::PackedVector2;
template <>
inline constexpr AnyKind kPackedKind<gd::Vector3> = AnyKind::PackedVector3;
template <>
inline constexpr AnyKind kPackedKind<gd::Color> = AnyKind::PackedColor;
template <>
inline constexpr AnyKind kPackedKind<gd::Vector4> = AnyKind::PackedVector4;

template <typename E>
concept PackedElement = kPackedKind<E>
!= AnyKind::Other;

// A list or shared buffer whose elements the packed form holds (concepts short-circuit, so the
// element type is only asked of lists).
template <typename T>
concept PackedVector = kIsVector<T> && PackedElement<typename T::value_type>;
template <typename T>
concept PackedBuffer = kIsSharedBuffer<T> && PackedElement<typename T::value_type>;

template <typename T>
concept HeldInline = (std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && sizeof(T) >= 2) ||
                     kIsComplex<T> || requires {
    requires AnyTraits<T>::held_inline;
};

// The compiler's own spelling of a type, for types without a name of their own.
template <typename T>
constexpr std::string_view SpelledName() noexcept {
    constexpr std::string_view function = __PRETTY_FUNCTION__;
    constexpr std::string_view marker = "T = ";
    constexpr std::size_t start = function.find(marker) + marker.size();
    constexpr std::size_t end = function.find_first_of(";]", start);
    return function.substr(start, end - start);
}

template <typename T>
constexpr std::string_view NameOf() noexcept {
    if constexpr (requires { AnyTraits<T>::name; }) {
        return AnyTraits<T>::name;
    } else if constexpr (std::is_same_v<T, bool>) {
        return "bool";
    } else if constexpr (std::is_integral_v<T>) {
        constexpr bool is_signed = std::is_signed_v<T> || std::is_same_v<T, char>;
        constexpr std::array<std::string_view, 4> signed_names = {"int8", "int16", "int32",
                                                                  "int64"};
        constexpr std::array<std::string_view, 4> unsigned_names = {"uint8", "uint16", "uint32",
                                                                    "uint64"};
        constexpr std::size_t index = sizeof(T) == 1   ? 0
                                      : sizeof(T) == 2 ? 1
                                      : sizeof(T) == 4 ? 2
                                                       : 3;
        return is_signed ? signed_names[index] : unsigned_names[index];
    } else if constexpr (std::is_same_v<T, float>) {
        return "float32";
    } else if constexpr (std::is_same_v<T, double>) {
        return "float64";
    } else if constexpr (std::is_same_v<T, std::complex<float>>) {
        return "complex64";
    } else if constexpr (std::is_same_v<T, std::complex<double>>) {
        return "complex128";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "string";
    } else {
        return SpelledName<T>();
    }
}

template <typename T>
constexpr gd::Type TypeOf() noexcept {
    if constexpr (requires { AnyTraits<T>::type; }) {
        return AnyTraits<T>::type;
    } else if constexpr (std::is_same_v<T, bool>) {
        return gd::Type::Bool;
    } else if constexpr (std::is_integral_v<T>) {
        return std::is_unsigned_v<T> && sizeof(T) == 8 ? gd::Type::RID : gd::Type::Int;
    } else if constexpr (std::is_floating_point_v<T>) {
        return gd::Type::Float;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return gd::Type::String;
    } else if constexpr (kIsFunction<T>) {
        return gd::Type::Callable;
    } else if constexpr (MapLike<T>) {
        return gd::Type::Dictionary;
    } else if constexpr (kIsVector<T>) {
        return gd::Type::Array;
    } else if constexpr (requires(const T& value) {
                             typename T::Generic::Element;
                             value.AsContains();
                         }) {
        // A packed array value: the engine's packed array of its element.
        using E = typename T::Generic::Element;
        if constexpr (PackedElement<E>) {
            return static_cast<gd::Type>(
                static_cast<int>(gd::Type::PackedByteArray) +
                (static_cast<int>(kPackedKind<E>) - static_cast<int>(AnyKind::PackedBytes)));
        } else {
            return gd::Type::Array;
        }
    } else if constexpr (requires {
                             typename T::Element;
                             T::ElemType();
                         }) {
        return gd::Type::Array; // an array value, typed or not
    } else if constexpr (requires(const T& value) {
                             typename T::Storage;
                             value.Any();
                         }) {
        return gd::Type::Dictionary; // a dictionary value
    } else if constexpr (requires(const T& value) { value.AsObject(); }) {
        return gd::Type::Object; // an engine class's reference, as a returned object arrives
    } else if constexpr (std::is_class_v<T> && !kIsComplex<T> && !kIsSharedPointer<T> &&
                         !kIsFixedArray<T>) {
        return gd::Type::Dictionary; // a record crosses to the engine as a dictionary
    } else {
        return gd::Type::Object;
    }
}

template <typename T>
constexpr AnyKind KindOf() noexcept {
    if constexpr (std::is_same_v<T, bool>) {
        return AnyKind::Bool;
    } else if constexpr (std::is_same_v<T, std::int8_t>) {
        return AnyKind::Int8;
    } else if constexpr (std::is_same_v<T, std::int16_t>) {
        return AnyKind::Int16;
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return AnyKind::Int32;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return AnyKind::Int64;
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        return AnyKind::Uint8;
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return AnyKind::Uint16;
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return AnyKind::Uint32;
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return AnyKind::Uint64;
    } else if constexpr (std::is_same_v<T, float>) {
        return AnyKind::Float32;
    } else if constexpr (std::is_same_v<T, double>) {
        return AnyKind::Float64;
    } else if constexpr (std::is_same_v<T, std::complex<float>>) {
        return AnyKind::Complex64;
    } else if constexpr (std::is_same_v<T, std::complex<double>>) {
        return AnyKind::Complex128;
    } else if constexpr (requires { AnyTraits<T>::kind; }) {
        return AnyTraits<T>::kind;
    } else {
        return AnyKind::Other;
    }
}

template <typename T>
constexpr std::span<const AnyMethod> MethodsOf() noexcept {
    if constexpr (requires { AnyTraits<T>::methods; }) {
        return AnyTraits<T>::methods;
    } else {
        return {};
    }
}

// The field type that equality and hashing walk over: floats compare as IEEE numbers (so -0
// equals +0 and not-a-number equals nothing), everything else bit for bit.
template <typename T>
constexpr auto LaneOf() noexcept {
    if constexpr (requires { typename AnyTraits<T>::lane; }) {
        return std::type_identity<typename AnyTraits<T>::lane>{};
    } else if constexpr (std::is_floating_point_v<T>) {
        return std::type_identity<T>{};
    } else if constexpr (kIsComplex<T>) {
        return std::type_identity<typename T::value_type>{};
    } else {
        return std::type_identity<int>{};
    }
}
template <typename T>
using Lane = typename decltype(LaneOf<T>())::type;

std::size_t HashBytes(const void* data, std::size_t size) noexcept;
std::size_t HashText(std::string_view text) noexcept;
std::size_t HashFloat(double value) noexcept;

template <typename T>
std::size_t HashFields(const T& value) noexcept {
    using L = Lane<T>;
    if constexpr (std::is_floating_point_v<L>) {
        static_assert(sizeof(T) % sizeof(L) == 0);
        std::size_t hash = 0;
        for (std::size_t offset = 0; offset < sizeof(T); offset += sizeof(L)) {
            L field;
            std::memcpy(&field, reinterpret_cast<const char*>(&value) + offset, sizeof(L));
            hash = hash * 1000003u ^ HashFloat(field);
        }
        return hash;
    } else {
        return HashBytes(&value, sizeof(T));
    }
}

template <typename T>
bool EqualFields(const T& a, const T& b) noexcept {
    using L = Lane<T>;
    if constexpr (std::is_floating_point_v<L>) {
        for (std::size_t offset = 0; offset < sizeof(T); offset += sizeof(L)) {
            L x;
            L y;
            std::memcpy(&x, reinterpret_cast<const char*>(&a) + offset, sizeof(L));
            std::memcpy(&y, reinterpret_cast<const char*>(&b) + offset, sizeof(L));
            if (!(x == y)) {
                return false;
            }
        }
        return true;
    } else {
        return std::memcmp(&a, &b, sizeof(T)) == 0;
    }
}

void AppendNumber(std::string& out, std::int64_t value);
void AppendNumber(std::string& out, std::uint64_t value);
void AppendNumber(std::string& out, float value);
void AppendNumber(std::string& out, double value);

void AppendValue(std::string& out, const gd::Vector2& v);
void AppendValue(std::string& out, const gd::Vector2i& v);
void AppendValue(std::string& out, const gd::Rect2& v);
void AppendValue(std::string& out, const gd::Rect2i& v);
void AppendValue(std::string& out, const gd::Vector3& v);
void AppendValue(std::string& out, const gd::Vector3i& v);
void AppendValue(std::string& out, const gd::Transform2D& v);
void AppendValue(std::string& out, const gd::Vector4& v);
void AppendValue(std::string& out, const gd::Vector4i& v);
void AppendValue(std::string& out, const gd::Plane& v);
void AppendValue(std::string& out, const gd::Quaternion& v);
void AppendValue(std::string& out, const gd::AABB& v);
void AppendValue(std::string& out, const gd::Basis& v);
void AppendValue(std::string& out, const gd::Transform3D& v);
void AppendValue(std::string& out, const gd::Projection& v);
void AppendValue(std::string& out, const gd::Color& v);
void AppendValue(std::string& out, const Any& v);

template <typename T>
void AppendValue(std::string& out, const T& value) {
    if constexpr (requires { AnyTraits<T>::Print(value, out); }) {
        AnyTraits<T>::Print(value, out);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        AppendNumber(out, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_integral_v<T>) {
        AppendNumber(out, static_cast<std::uint64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        AppendNumber(out, value);
    } else if constexpr (kIsComplex<T>) {
        out += '(';
        AppendNumber(out, value.real());
        if (!(value.imag() < 0)) {
            out += '+';
        }
        AppendNumber(out, value.imag());
        out += "i)";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        out += std::string_view(value);
    } else if constexpr (std::is_enum_v<T>) {
        AppendNumber(out, static_cast<std::uint64_t>(value));
    } else if constexpr (MapLike<T>) {
        out += "map[";
        bool first = true;
        for (const auto& [key, mapped] : value) {
            if (!first) {
                out += ' ';
            }
            first = false;
            AppendValue(out, key);
            out += ':';
            AppendValue(out, mapped);
        }
        out += ']';
    } else if constexpr (requires {
                             value.begin();
                             value.end();
                         }) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out += ' ';
            }
            first = false;
            AppendValue(out, element);
        }
        out += ']';
    } else if constexpr (std::is_pointer_v<T>) {
        out += "0x";
        AppendNumber(out, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(value)));
    } else {
        out += '{';
        out += NameOf<T>();
        out += '}';
    }
}

struct AnyAccess;

} // namespace detail

// The operations behind an engine-backed Any. Every operation takes the value's state; the
// makers return a fresh one. Implementations are shared and stateless: all per-value state is
// the sixteen bytes.
class API {
public:
    virtual ~API() = default;

    virtual bool Bool(const State& state) const = 0;
    virtual std::int64_t Int(const State& state) const = 0;
    virtual double Float(const State& state) const = 0;
    virtual gd::Vector2 Vector2(const State& state) const = 0;
    virtual gd::Vector2i Vector2i(const State& state) const = 0;
    virtual gd::Rect2 Rect2(const State& state) const = 0;
    virtual gd::Rect2i Rect2i(const State& state) const = 0;
    virtual gd::Vector3 Vector3(const State& state) const = 0;
    virtual gd::Vector3i Vector3i(const State& state) const = 0;
    virtual gd::Transform2D Transform2D(const State& state) const = 0;
    virtual gd::Vector4 Vector4(const State& state) const = 0;
    virtual gd::Vector4i Vector4i(const State& state) const = 0;
    virtual gd::Plane Plane(const State& state) const = 0;
    virtual gd::Quaternion Quaternion(const State& state) const = 0;
    virtual gd::AABB AABB(const State& state) const = 0;
    virtual gd::Basis Basis(const State& state) const = 0;
    virtual gd::Transform3D Transform3D(const State& state) const = 0;
    virtual gd::Projection Projection(const State& state) const = 0;
    virtual gd::Color Color(const State& state) const = 0;
    // The held value in plain form (never engine-backed itself).
    virtual Any Interface(const State& state) const = 0;
    virtual gd::RID::Any RID(const State& state) const = 0;
    // A copy of the held bytes in storage of the caller's own.
    virtual SharedBuffer<std::uint8_t> Bytes(const State& state) const = 0;

    virtual State New(const Any& value) const = 0;
    virtual State NewBool(bool value) const = 0;
    virtual State NewInt(std::int64_t value) const = 0;
    virtual State NewFloat(double value) const = 0;
    virtual State NewVector2(gd::Vector2 value) const = 0;
    virtual State NewVector2i(gd::Vector2i value) const = 0;
    virtual State NewRect2(gd::Rect2 value) const = 0;
    virtual State NewRect2i(gd::Rect2i value) const = 0;
    virtual State NewVector3(gd::Vector3 value) const = 0;
    virtual State NewVector3i(gd::Vector3i value) const = 0;
    virtual State NewTransform2D(const gd::Transform2D& value) const = 0;
    virtual State NewVector4(gd::Vector4 value) const = 0;
    virtual State NewVector4i(gd::Vector4i value) const = 0;
    virtual State NewPlane(gd::Plane value) const = 0;
    virtual State NewQuaternion(gd::Quaternion value) const = 0;
    virtual State NewAABB(const gd::AABB& value) const = 0;
    virtual State NewBasis(const gd::Basis& value) const = 0;
    virtual State NewTransform3D(const gd::Transform3D& value) const = 0;
    virtual State NewProjection(const gd::Projection& value) const = 0;
    virtual State NewColor(gd::Color value) const = 0;
    virtual State NewRID(gd::RID::Any value) const = 0;
    virtual State NewBytes(std::span<const std::uint8_t> value) const = 0;

    // The held value converted to the wanted type, in plain form.
    virtual Any Convert(const State& state, std::type_index wanted) const = 0;
    virtual bool AssignableTo(const State& state, std::type_index wanted) const = 0;
    virtual bool ConvertibleTo(const State& state, std::type_index wanted) const = 0;

    virtual Any Calculate(const State& state, Operator op, const State& other) const = 0;
    virtual Any Call(const State& state, std::string_view method,
                     std::span<const Any> arguments) const = 0;
    virtual bool Has(const State& state, const Any& key) const = 0;
    virtual bool Set(const State& state, const Any& key, const Any& value) const = 0;
    virtual std::optional<Any> Get(const State& state, const Any& key) const = 0;
    // Visits each key/value pair until the visitor answers false.
    virtual void Iter(const State& state,
                      const std::function<bool(const Any& key, const Any& value)>& visit) const = 0;
    virtual std::uint32_t Hash(const State& state, std::int64_t recursion) const = 0;
    virtual Any Duplicate(const State& state) const = 0;

    virtual gd::Type Type(const State& state) const = 0;
    virtual std::string String(const State& state) const = 0;
    // Whether the value is still alive; a live value is kept for the current frame.
    virtual bool KeepAlive(const State& state) const = 0;
    virtual void Free(const State& state) const = 0;
};

class Any {
public:
    // Text of at most this many bytes is held in the sixteen bytes, its length in the last one.
    static constexpr std::size_t kShortTextLimit = sizeof(State) - 1;

    constexpr Any() noexcept = default;
    Any(const Any& other) noexcept : local_(other.local_), tag_(other.tag_), data_(other.data_) {
        Retain();
    }
    Any(Any&& other) noexcept
        : local_(std::exchange(other.local_, State{})), tag_(std::exchange(other.tag_, nullptr)),
          data_(std::exchange(other.data_, nullptr)) {}
    Any& operator=(const Any& other) noexcept {
        Any copy(other);
        Swap(copy);
        return *this;
    }
    Any& operator=(Any&& other) noexcept {
        Any moved(std::move(other));
        Swap(moved);
        return *this;
    }
    ~Any() { Drop(); }

    // The one way to make an Any from a value; an Any given is returned as it is.
    template <typename T>
    static Any New(T&& value);
    // An engine-backed value; nothing is checked.
    static Any Implementation(const API& implementation, State state) noexcept {
        Any any;
        any.tag_ = &kEngineDescriptor;
        any.data_ = const_cast<API*>(&implementation);
        any.local_ = state;
        return any;
    }

    bool IsNil() const noexcept { return tag_ == nullptr; }
    AnyForm Form() const noexcept { return tag_ ? tag_->form : AnyForm::Nil; }
    AnyKind Kind() const noexcept { return tag_ ? tag_->kind : AnyKind::Other; }
    // The slot's tag; null for Nil.
    const AnyDescriptor* Tag() const noexcept { return tag_; }
    // The sixteen bytes of inline data (an engine-backed value's state).
    const State& Local() const noexcept { return local_; }
    // The implementation of an engine-backed value, else null.
    const API* Engine() const noexcept {
        return tag_ == &kEngineDescriptor ? static_cast<const API*>(data_) : nullptr;
    }
    // The name of the held type as conversion messages give it; "Nil" when empty.
    std::string_view HeldName() const noexcept;

    // Whether the plain value is exactly of type T (no engine look-up).
    template <typename T>
    bool Holds() const noexcept;
    // The plain value when it is exactly of type T.
    template <typename T>
    std::optional<T> TryGet() const;

    bool Bool() const;
    std::int64_t Int() const; // any signed integer, sign-extended
    std::int8_t Int8() const;
    std::int16_t Int16() const;
    std::int32_t Int32() const;
    std::int64_t Int64() const;
    std::uint8_t Uint8() const;
    std::uint16_t Uint16() const;
    std::uint32_t Uint32() const;
    std::uint64_t Uint() const;
    std::uint64_t Uint64() const;
    std::uintptr_t Uintptr() const;
    std::uint64_t RID() const;
    float Float32() const;
    double Float64() const;
    std::complex<float> Complex64() const;
    std::complex<double> Complex128() const;
    // Held text unchanged; any other value in its default text form ("<nil>" for Nil).
    std::string String() const;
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
    // The held byte list itself, sharing its storage.
    SharedBuffer<std::uint8_t> Bytes() const;
    // The held packed list of element type E, sharing its storage.
    template <detail::PackedElement E>
    SharedBuffer<E> Packed() const;
    // A view of held text, valid while this Any is alive and unchanged; empty for other values.
    std::string_view TextView() const noexcept;

    // The plain value: an engine-backed value resolved through its implementation.
    Any Interface() const;
    // A method of the held value, by name.
    Any Call(std::string_view method, std::span<const Any> arguments = {}) const;
    gd::Type Type() const;

    // Equality as dictionary keys need it: same held type, floats as IEEE numbers, text by value,
    // packed lists by storage, boxed values by their own equality.
    friend bool operator==(const Any& a, const Any& b);
    std::size_t Hash() const;

private:
    friend struct detail::AnyAccess;
    static const AnyDescriptor kEngineDescriptor;
    static const AnyDescriptor kShortTextDescriptor;
    static const AnyDescriptor kTextDescriptor;

    void Swap(Any& other) noexcept {
        std::swap(local_, other.local_);
        std::swap(tag_, other.tag_);
        std::swap(data_, other.data_);
    }
    // Only the text, packed and boxed forms and engine-backed values set data_, so the test
    // needs no load through the tag: copies and destructors of inline values stay a compare.
    bool Shares() const noexcept { return data_ != nullptr && tag_ != &kEngineDescriptor; }
    void Retain() const noexcept {
        if (Shares()) {
            static_cast<const SharedBlock*>(data_)->Retain();
        }
    }
    void Drop() noexcept {
        if (Shares()) {
            static_cast<const SharedBlock*>(data_)->Release();
        }
    }

    static Any FromText(std::string_view text);
    static Any FromText(std::string&& text);
    static Any FromShortText(std::string_view text) noexcept;
    static Any FromLongText(std::string_view text);
    // The accessors' ways for values not held inline as the wanted type: an engine-backed value,
    // boxed storage, or the mismatch report.
    bool BoolSlow() const;
    std::int8_t Int8Slow() const;
    std::int16_t Int16Slow() const;
    std::int32_t Int32Slow() const;
    std::int64_t Int64Slow() const;
    std::uint8_t Uint8Slow() const;
    std::uint16_t Uint16Slow() const;
    std::uint32_t Uint32Slow() const;
    float Float32Slow() const;
    double Float64Slow() const;
    gd::Vector2 Vector2Slow() const;
    gd::Vector2i Vector2iSlow() const;
    gd::Rect2 Rect2Slow() const;
    gd::Rect2i Rect2iSlow() const;
    gd::Vector3 Vector3Slow() const;
    gd::Vector3i Vector3iSlow() const;
    gd::Vector4 Vector4Slow() const;
    gd::Vector4i Vector4iSlow() const;
    gd::Plane PlaneSlow() const;
    gd::Color ColorSlow() const;
    [[noreturn]] void Mismatch(std::string_view wanted) const;
    [[noreturn]] void MismatchByType(std::string_view wanted) const;
    template <typename T>
    T Load(std::string_view wanted) const;

    State local_{};
    const AnyDescriptor* tag_ = nullptr;
    // Text, packed and boxed forms: the shared block; engine-backed: the implementation.
    void* data_ = nullptr;
};

// The empty value.
inline const Any Nil{};

// A container held in an Any, seen untyped: `untyped` holds an Array of Any or a Dictionary of
// Any to Any over the same storage, and `storage` is the address that storage is known by (null
// when the container has none), so that a walk can tell a container it is already inside.
struct AnyContents {
    const void* storage = nullptr;
    Any untyped;
};

// Math records, the resource id and the angle types are the library's own; they keep their own
// names and the ten records of sixteen bytes or less are held inline.
#define GD_ANY_RECORD(Record, Inline, LaneType)                                                    \
    template <>                                                                                    \
    struct AnyTraits<gd::Record> {                                                                 \
        static constexpr std::string_view name = #Record;                                          \
        static constexpr gd::Type type = gd::Type::Record;                                         \
        static constexpr AnyKind kind = AnyKind::Record;                                           \
        static constexpr bool held_inline = Inline;                                                \
        using lane = LaneType;                                                                     \
        static void Print(const gd::Record& value, std::string& out) {                             \
            detail::AppendValue(out, value);                                                       \
        }                                                                                          \
    };
GD_ANY_RECORD(Vector2, true, float)
GD_ANY_RECORD(Vector2i, true, int)
GD_ANY_RECORD(Rect2, true, float)
GD_ANY_RECORD(Rect2i, true, int)
GD_ANY_RECORD(Vector3, true, float)
GD_ANY_RECORD(Vector3i, true, int)
GD_ANY_RECORD(Transform2D, false, float)
GD_ANY_RECORD(Vector4, true, float)
GD_ANY_RECORD(Vector4i, true, int)
GD_ANY_RECORD(Plane, true, float)
GD_ANY_RECORD(Quaternion, false, float)
GD_ANY_RECORD(AABB, false, float)
GD_ANY_RECORD(Basis, false, float)
GD_ANY_RECORD(Transform3D, false, float)
GD_ANY_RECORD(Projection, false, float)
GD_ANY_RECORD(Color, true, float)
#undef GD_ANY_RECORD

template <>
struct AnyTraits<gd::RID::Any> {
    static constexpr std::string_view name = "RID.Any";
    static constexpr gd::Type type = gd::Type::RID;
    static constexpr AnyKind kind = AnyKind::RID;
    static constexpr bool held_inline = true;
};
template <>
struct AnyTraits<gd::Angle::Radians> {
    static constexpr std::string_view name = "Angle.Radians";
    // A number of the library's own type is not a number to the engine.
    static constexpr gd::Type type = gd::Type::Object;
    static constexpr bool held_inline = true;
    using lane = float;
    static void Print(const gd::Angle::Radians& value, std::string& out) {
        detail::AppendNumber(out, value.value);
    }
};
template <>
struct AnyTraits<gd::Angle::Degrees> {
    static constexpr std::string_view name = "Angle.Degrees";
    // A number of the library's own type is not a number to the engine.
    static constexpr gd::Type type = gd::Type::Object;
    static constexpr bool held_inline = true;
    using lane = float;
    static void Print(const gd::Angle::Degrees& value, std::string& out) {
        detail::AppendNumber(out, value.value);
    }
};

// Library callables (defined with the callable package, which builds on Any).
} // namespace gd
namespace gd::Callable {
class Function;
}
namespace gd {
template <>
struct AnyTraits<gd::Callable::Function> {
    static constexpr std::string_view name = "Callable.Function";
    static constexpr gd::Type type = gd::Type::Callable;
};

// Engine-side values held by reference: without these a class type would report Dictionary, as
// a record does.
} // namespace gd
namespace gd::gdreference {
class Object;
}
namespace gd::Signal {
class Any;
}
namespace gd {
template <>
struct AnyTraits<gd::gdreference::Object> {
    static constexpr std::string_view name = "gdreference.Object";
    static constexpr gd::Type type = gd::Type::Object;
};
template <>
struct AnyTraits<gd::Signal::Any> {
    static constexpr std::string_view name = "Signal.Any";
    static constexpr gd::Type type = gd::Type::Signal;
};

// Text values (library or engine text) are text to the engine and compare by their text.
template <typename T, gd::Type Engine>
struct TextValueTraits {
    static constexpr gd::Type type = Engine;
    static void Print(const T& value, std::string& out) { out += value.String(); }
    // Hashed as held text is, so equal texts in either form are one dictionary key.
    static std::size_t Hash(const T& value) { return detail::HashText(value.String()); }
    static bool Equal(const T& a, const T& b) { return a.String() == b.String(); }
    // As and the typed views read any held text as this kind of text, never as the empty text.
    static T FromText(std::string_view text) { return T(gd::String::New(std::string(text))); }
};
template <>
struct AnyTraits<gd::String::Unicode> : TextValueTraits<gd::String::Unicode, gd::Type::String> {
    static constexpr std::string_view name = "String.Unicode";
};
template <>
struct AnyTraits<gd::String::Name> : TextValueTraits<gd::String::Name, gd::Type::StringName> {
    static constexpr std::string_view name = "String.Name";
};
template <>
struct AnyTraits<gd::Path::ToNode> : TextValueTraits<gd::Path::ToNode, gd::Type::NodePath> {
    static constexpr std::string_view name = "Path.ToNode";
};

namespace detail {

template <typename T>
struct BoxBlock final : SharedBlock {
    template <typename U>
    explicit BoxBlock(U&& input) : value(std::forward<U>(input)) {}
    T value;
};

struct TextBlock final : SharedBlock {
    explicit TextBlock(std::string input) : text(std::move(input)) {}
    std::string text;
};

// Reads and builds the private members on behalf of the descriptor functions and New.
struct AnyAccess {
    static const State& Local(const Any& any) noexcept { return any.local_; }
    static const void* Data(const Any& any) noexcept { return any.data_; }
    template <typename T>
    static T ReadInline(const Any& any) noexcept {
        std::array<std::byte, sizeof(T)> raw;
        std::memcpy(raw.data(), any.local_.data(), sizeof(T));
        return std::bit_cast<T>(raw);
    }
    template <typename T>
    static const T& ReadBoxed(const Any& any) noexcept {
        return static_cast<const BoxBlock<T>*>(any.data_)->value;
    }
    template <typename E>
    static SharedBuffer<E> ReadPacked(const Any& any) noexcept {
        auto* block = static_cast<typename SharedBuffer<E>::Block*>(any.data_);
        return SharedBuffer<E>(Ref<typename SharedBuffer<E>::Block>::Share(block));
    }
    template <typename T>
    static Any MakeInline(const AnyDescriptor& tag, const T& value) noexcept {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(State));
        // Built in a local and stored a word at a time. Copied straight into the zeroed value, a
        // value of odd size (a Vector3's twelve bytes) was zeroed and written by stores across
        // its words, so a word read back soon after (the pointer word, by the destructor) could
        // not be taken from one store, and such a store crossed a cache line or not by where on
        // the stack the value lay: the cost of a make and read moved by a third between runs.
        State local{};
        std::memcpy(local.data(), &value, sizeof(T));
        Any any;
        any.local_ = local;
        any.tag_ = &tag;
        return any;
    }
    template <typename T, typename U>
    static Any MakeBoxed(const AnyDescriptor& tag, U&& value) {
        Any any;
        any.data_ = Ref<BoxBlock<T>>::Make(std::forward<U>(value)).Leak();
        any.tag_ = &tag;
        return any;
    }
    template <typename E>
    static Any MakePacked(const AnyDescriptor& tag, SharedBuffer<E> buffer) noexcept {
        Any any;
        any.local_ = {buffer.size(), buffer.capacity()};
        any.data_ = buffer.block_.Leak();
        any.tag_ = &tag;
        return any;
    }
    static Any FromText(std::string_view text) { return Any::FromText(text); }
    static Any FromText(std::string&& text) { return Any::FromText(std::move(text)); }
};

template <typename T>
bool EqualInline(const Any& a, const Any& b) {
    return EqualFields(AnyAccess::ReadInline<T>(a), AnyAccess::ReadInline<T>(b));
}
template <typename T>
std::size_t HashInline(const Any& value) {
    return HashFields(AnyAccess::ReadInline<T>(value));
}
template <typename T>
void PrintInline(const Any& value, std::string& out) {
    AppendValue(out, AnyAccess::ReadInline<T>(value));
}

// Equality that holds through the containers: a list's == is declared whatever its elements are,
// so the element type decides.
template <typename T>
struct DeepEquality : std::bool_constant<std::equality_comparable<T>> {};
template <typename E, typename A>
struct DeepEquality<std::vector<E, A>> : DeepEquality<E> {};
template <typename E, std::size_t N>
struct DeepEquality<std::array<E, N>> : DeepEquality<E> {};
template <typename K, typename V, typename C, typename A>
struct DeepEquality<std::map<K, V, C, A>>
    : std::bool_constant<DeepEquality<K>::value && DeepEquality<V>::value> {};

template <typename T>
bool EqualBoxed(const Any& a, const Any& b) {
    const T& x = AnyAccess::ReadBoxed<T>(a);
    const T& y = AnyAccess::ReadBoxed<T>(b);
    if constexpr (requires { typename AnyTraits<T>::lane; }) {
        return EqualFields(x, y);
    } else if constexpr (requires { AnyTraits<T>::Equal(x, y); }) {
        return AnyTraits<T>::Equal(x, y);
    } else if constexpr (DeepEquality<T>::value) {
        return x == y;
    } else {
        Fail("variant comparison: " + std::string(NameOf<T>()) + " cannot be compared");
    }
}
template <typename T>
std::size_t HashBoxed(const Any& value) {
    const T& x = AnyAccess::ReadBoxed<T>(value);
    if constexpr (requires { typename AnyTraits<T>::lane; }) {
        return HashFields(x);
    } else if constexpr (requires { AnyTraits<T>::Hash(x); }) {
        return AnyTraits<T>::Hash(x);
    } else if constexpr (std::is_same_v<T, bool>) {
        return x ? 1 : 2;
    } else if constexpr (std::is_integral_v<T>) {
        return HashBytes(&x, sizeof(T));
    } else if constexpr (requires { std::hash<T>{}(x); }) {
        return std::hash<T>{}(x);
    } else {
        Fail("variant hash: " + std::string(NameOf<T>()) + " cannot be hashed");
    }
}
template <typename T>
void PrintBoxed(const Any& value, std::string& out) {
    AppendValue(out, AnyAccess::ReadBoxed<T>(value));
}

template <typename E>
bool EqualPacked(const Any& a, const Any& b) {
    return AnyAccess::Data(a) == AnyAccess::Data(b) && AnyAccess::Local(a) == AnyAccess::Local(b);
}
std::size_t HashPacked(const Any& value);
template <typename E>
void PrintPacked(const Any& value, std::string& out) {
    AppendValue(out, AnyAccess::ReadPacked<E>(value));
}

// Arrays and dictionaries (typed or not) have an untyped view of their storage; packed arrays
// reach theirs through the array they wrap.
template <typename T>
concept ContainerValue = requires(const T& value) {
    value.Any();
    value.proxy().get();
    value.state();
};
template <typename T>
concept PackedArrayValue = requires(const T& value) {
    { value.AsContains() } -> ContainerValue;
};

template <typename T>
AnyContents ContentsBoxed(const Any& value) {
    const T& held = AnyAccess::ReadBoxed<T>(value);
    if constexpr (PackedArrayValue<T>) {
        return {held.AsContains().proxy().get(), Any::New(held.AsContains().Any())};
    } else {
        return {held.proxy().get(), Any::New(held.Any())};
    }
}
template <typename T>
constexpr AnyContents (*ContentsOf() noexcept)(const Any&) {
    if constexpr (ContainerValue<T> || PackedArrayValue<T>) {
        return &ContentsBoxed<T>;
    } else {
        return nullptr;
    }
}

template <typename T>
inline constexpr AnyDescriptor kInlineDescriptor{NameOf<T>(),     TypeOf<T>(),     AnyForm::Inline,
                                                 KindOf<T>(),     &EqualInline<T>, &HashInline<T>,
                                                 &PrintInline<T>, MethodsOf<T>(),  nullptr};

// Engine object references held as themselves: the keep-alive walk and the hold a game-class
// member takes reach the reference inside without knowing the wrapper's type.
template <typename T>
inline constexpr bool kHeldReference = std::is_same_v<T, gdreference::Object> ||
                                       requires(const T& value,
                                                const gdreference::Object& reference) {
    value.AsObject();
    T(reference);
};

template <typename T>
void HeldReference(const Any& value, gdreference::Object& out) {
    if constexpr (std::is_same_v<T, gdreference::Object>) {
        out = AnyAccess::ReadBoxed<T>(value);
    } else {
        out = AnyAccess::ReadBoxed<T>(value).AsObject();
    }
}

template <typename T>
Any Rebound(const gdreference::Object& reference);

template <typename T>
constexpr auto ReferenceReader() noexcept {
    if constexpr (kHeldReference<T>) {
        return &HeldReference<T>;
    } else {
        return static_cast<void (*)(const Any&, gdreference::Object&)>(nullptr);
    }
}
template <typename T>
constexpr auto ReferenceRebinder() noexcept {
    if constexpr (kHeldReference<T>) {
        return &Rebound<T>;
    } else {
        return static_cast<Any (*)(const gdreference::Object&)>(nullptr);
    }
}

// A box is shared by every copy of its value, and may be reached again through what it holds:
// walked once a pass.
template <typename T>
void WalkBoxed(const Any& value, ReferenceWalk& walk) {
    if (walk.Visit(AnyAccess::Data(value))) {
        WalkReferences(walk, AnyAccess::ReadBoxed<T>(value));
    }
}
template <typename T>
constexpr auto ReferenceWalker() noexcept {
    if constexpr (!kHeldReference<T> && HoldsReferences<T>()) {
        return &WalkBoxed<T>;
    } else {
        return static_cast<void (*)(const Any&, ReferenceWalk&)>(nullptr);
    }
}

template <typename T>
inline constexpr AnyDescriptor kBoxedDescriptor{
    NameOf<T>(),     TypeOf<T>(),          AnyForm::Boxed,         KindOf<T>(),
    &EqualBoxed<T>,  &HashBoxed<T>,        &PrintBoxed<T>,         MethodsOf<T>(),
    ContentsOf<T>(), ReferenceReader<T>(), ReferenceRebinder<T>(), ReferenceWalker<T>()};

template <typename E>
inline constexpr gd::Type kPackedType = static_cast<gd::Type>(
    static_cast<int>(gd::Type::PackedByteArray) +
    (static_cast<int>(kPackedKind<E>) - static_cast<int>(AnyKind::PackedBytes)));

template <typename E>
constexpr std::string_view PackedName() noexcept {
    constexpr std::array<std::string_view, 10> names = {
        "[]uint8",  "[]int32",   "[]int64",   "[]float32", "[]float64",
        "[]string", "[]Vector2", "[]Vector3", "[]Color",   "[]Vector4"};
    return names[static_cast<int>(kPackedKind<E>) - static_cast<int>(AnyKind::PackedBytes)];
}

template <typename E>
inline constexpr AnyDescriptor kPackedDescriptor{
    PackedName<E>(), kPackedType<E>, AnyForm::Packed, kPackedKind<E>,
    &EqualPacked<E>, &HashPacked,    &PrintPacked<E>, {},
    nullptr};

// The descriptor an exactly-T plain value carries, or null when T is never held as itself
// (texts, which are held under their own text tags).
template <typename T>
constexpr const AnyDescriptor* DescriptorOf() noexcept {
    using C = Canonical<T>;
    if constexpr (kIsSharedBuffer<C>) {
        if constexpr (PackedElement<typename C::value_type>) {
            return &kPackedDescriptor<typename C::value_type>;
        } else {
            return &kBoxedDescriptor<C>;
        }
    } else if constexpr (HeldInline<C>) {
        return &kInlineDescriptor<C>;
    } else {
        return &kBoxedDescriptor<C>;
    }
}

} // namespace detail

template <typename T>
Any Any::New(T&& input) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, Any>) {
        return Any(std::forward<T>(input));
    } else if constexpr (std::is_same_v<V, std::nullptr_t> || std::is_same_v<V, std::monostate>) {
        return Any();
    } else if constexpr (std::is_array_v<std::remove_reference_t<T>> &&
                         std::is_same_v<
                             std::remove_cv_t<std::remove_extent_t<std::remove_reference_t<T>>>,
                             char>) {
        return FromText(std::string_view(input));
    } else if constexpr (std::is_same_v<V, std::string>) {
        if constexpr (std::is_rvalue_reference_v<T&&>) {
            return FromText(std::move(input));
        } else {
            return FromText(std::string_view(input));
        }
    } else if constexpr (detail::TextLike<V>) {
        if constexpr (std::is_pointer_v<V>) {
            return FromText(input ? std::string_view(input) : std::string_view());
        } else {
            return FromText(std::string_view(input));
        }
    } else if constexpr (detail::kIsSharedBuffer<V>) {
        if (input.IsNull()) {
            return Any();
        }
        if constexpr (detail::PackedElement<typename V::value_type>) {
            return detail::AnyAccess::MakePacked(detail::kPackedDescriptor<typename V::value_type>,
                                                 V(std::forward<T>(input)));
        } else {
            return detail::AnyAccess::MakeBoxed<V>(detail::kBoxedDescriptor<V>,
                                                   std::forward<T>(input));
        }
    } else if constexpr (detail::PackedVector<V>) {
        // Copied into shared storage: an Any never points at memory its maker may free.
        using E = typename V::value_type;
        if constexpr (std::is_rvalue_reference_v<T&&>) {
            return detail::AnyAccess::MakePacked(
                detail::kPackedDescriptor<E>,
                SharedBuffer<E>::Make(std::vector<E>(std::move(input))));
        } else {
            return detail::AnyAccess::MakePacked(detail::kPackedDescriptor<E>,
                                                 SharedBuffer<E>::Make(std::span<const E>(input)));
        }
    } else if constexpr (std::is_pointer_v<V> || detail::kIsFunction<V> ||
                         detail::kIsSharedPointer<V>) {
        if (!input) {
            return Any();
        }
        return detail::AnyAccess::MakeBoxed<V>(detail::kBoxedDescriptor<V>, std::forward<T>(input));
    } else if constexpr (detail::HeldInline<detail::Canonical<V>>) {
        using C = detail::Canonical<V>;
        return detail::AnyAccess::MakeInline(detail::kInlineDescriptor<C>, static_cast<C>(input));
    } else {
        using C = detail::Canonical<V>;
        return detail::AnyAccess::MakeBoxed<C>(detail::kBoxedDescriptor<C>,
                                               static_cast<C>(std::forward<T>(input)));
    }
}

namespace detail {
template <typename T>
Any Rebound(const gdreference::Object& reference) {
    if constexpr (std::is_same_v<T, gdreference::Object>) {
        return Any::New(reference);
    } else {
        return Any::New(T(reference));
    }
}
} // namespace detail

template <typename T>
bool Any::Holds() const noexcept {
    if constexpr (std::is_same_v<T, std::string>) {
        return Kind() == AnyKind::Text;
    } else if constexpr (detail::kIsVector<T>) {
        if constexpr (detail::PackedElement<typename T::value_type>) {
            return tag_ == &detail::kPackedDescriptor<typename T::value_type>;
        } else {
            return tag_ == &detail::kBoxedDescriptor<T>;
        }
    } else {
        return tag_ != nullptr && tag_ == detail::DescriptorOf<T>();
    }
}

template <typename T>
std::optional<T> Any::TryGet() const {
    if (!Holds<T>()) {
        return std::nullopt;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        return std::string(TextView());
    } else if constexpr (detail::PackedVector<T>) {
        const auto buffer = detail::AnyAccess::ReadPacked<typename T::value_type>(*this);
        return T(buffer.begin(), buffer.end());
    } else if constexpr (detail::PackedBuffer<T>) {
        return detail::AnyAccess::ReadPacked<typename T::value_type>(*this);
    } else if constexpr (detail::HeldInline<detail::Canonical<T>>) {
        return static_cast<T>(detail::AnyAccess::ReadInline<detail::Canonical<T>>(*this));
    } else {
        return detail::AnyAccess::ReadBoxed<detail::Canonical<T>>(*this);
    }
}

// The accessors read a value held as exactly the wanted type here, without a call; every other
// case (engine-backed, converted, mismatched) goes to the out-of-line way.
#define GD_ANY_QUICK_READ(Name, Result)                                                            \
    inline Result Any::Name() const {                                                              \
        if (tag_ == detail::DescriptorOf<Result>()) {                                              \
            return *TryGet<Result>();                                                              \
        }                                                                                          \
        return Name##Slow();                                                                       \
    }
GD_ANY_QUICK_READ(Bool, bool)
GD_ANY_QUICK_READ(Int8, std::int8_t)
GD_ANY_QUICK_READ(Int16, std::int16_t)
GD_ANY_QUICK_READ(Int32, std::int32_t)
GD_ANY_QUICK_READ(Int64, std::int64_t)
GD_ANY_QUICK_READ(Uint8, std::uint8_t)
GD_ANY_QUICK_READ(Uint16, std::uint16_t)
GD_ANY_QUICK_READ(Uint32, std::uint32_t)
GD_ANY_QUICK_READ(Float32, float)
GD_ANY_QUICK_READ(Float64, double)
GD_ANY_QUICK_READ(Vector2, gd::Vector2)
GD_ANY_QUICK_READ(Vector2i, gd::Vector2i)
GD_ANY_QUICK_READ(Rect2, gd::Rect2)
GD_ANY_QUICK_READ(Rect2i, gd::Rect2i)
GD_ANY_QUICK_READ(Vector3, gd::Vector3)
GD_ANY_QUICK_READ(Vector3i, gd::Vector3i)
GD_ANY_QUICK_READ(Vector4, gd::Vector4)
GD_ANY_QUICK_READ(Vector4i, gd::Vector4i)
GD_ANY_QUICK_READ(Plane, gd::Plane)
GD_ANY_QUICK_READ(Color, gd::Color)
#undef GD_ANY_QUICK_READ

inline std::string_view Any::TextView() const noexcept {
    if (tag_ == &kShortTextDescriptor) {
        const char* bytes = reinterpret_cast<const char*>(local_.data());
        return {bytes, static_cast<unsigned char>(bytes[kShortTextLimit])};
    }
    if (tag_ == &kTextDescriptor) {
        return static_cast<const detail::TextBlock*>(data_)->text;
    }
    return {};
}

// Short text is the common case (names, keys, labels). Its bytes are gathered into the two words
// with a few fixed-size loads that may overlap, rather than a library call for a handful of
// bytes, and the words are stored whole: byte stores read back as words would stall the reader.
inline Any Any::FromText(std::string_view text) {
    if (text.size() > kShortTextLimit) {
        return FromLongText(text);
    }
    return FromShortText(text);
}

inline Any Any::FromShortText(std::string_view text) noexcept {
    const std::size_t size = text.size();
    const char* in = text.data();
    Any any;
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        if (size >= 8) {
            std::uint64_t tail;
            std::memcpy(&low, in, 8);
            std::memcpy(&tail, in + size - 8, 8);
            // The tail's last size - 8 bytes; two shifts, as size 8 shifts all 64 bits out.
            high = tail >> 8 >> (8 * (15 - size));
        } else if (size >= 4) {
            std::uint32_t head;
            std::uint32_t tail;
            std::memcpy(&head, in, 4);
            std::memcpy(&tail, in + size - 4, 4);
            low = head | (static_cast<std::uint64_t>(tail) >> (8 * (8 - size)) << 32);
        } else if (size > 0) {
            const auto byte = [in](std::size_t index) {
                return static_cast<std::uint64_t>(static_cast<unsigned char>(in[index]))
                       << (8 * index);
            };
            low = byte(0) | byte(size / 2) | byte(size - 1);
        }
        any.local_ = {low, high | static_cast<std::uint64_t>(size) << 56};
    } else {
        char* out = reinterpret_cast<char*>(any.local_.data());
        std::memcpy(out, in, size);
        out[kShortTextLimit] = static_cast<char>(size);
    }
    any.tag_ = &kShortTextDescriptor;
    return any;
}

template <detail::PackedElement E>
SharedBuffer<E> Any::Packed() const {
    if (tag_ != &detail::kPackedDescriptor<E>) {
        MismatchByType(detail::PackedName<E>());
    }
    return detail::AnyAccess::ReadPacked<E>(*this);
}

} // namespace gd

template <>
struct std::hash<gd::Any> {
    std::size_t operator()(const gd::Any& value) const { return value.Hash(); }
};
