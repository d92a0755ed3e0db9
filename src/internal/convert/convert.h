// One trait table per library type: its engine variant type, its name, and how its values go to
// and come from engine variants. Conversion to variants, the variant type a class declares and
// the conversion to a wanted type all read the same table, so they cannot disagree.
//
// Records take part by listing their fields once, in gd::Fields (variant/record.h): the
// record's traits, its engine dictionary and its JSON codec are all read from that list.
#pragma once

#include "classdb/Object/declaration.h"
#include "internal/base/result.h"
#include "internal/classcall.h"
#include "internal/convert/engine.h"
#include "internal/convert/rows.h"
#include "internal/json/codec.h"
#include "internal/json/time.h"
#include "internal/variant.h"
#include "variant/Error/Error.h"
#include "variant/Euler/Euler.h"
#include "variant/Path/Path.h"
#include "variant/Signal/Signal.h"
#include "variant/String/String.h"
#include "variant/any.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace gd {
template <typename T>
class Fields;
} // namespace gd

namespace gd::convert {

template <typename T>
struct Traits;

template <typename T>
concept Convertible = requires {
    { Traits<T>::type } -> std::convertible_to<gd::Type>;
};

// The message of a value that no rule accepts.
Error CannotConvert(const Raw& raw, std::string_view wanted,
                    std::source_location where = std::source_location::current());

// A record that lists its fields for the engine (variant/record.h).
template <typename T>
concept Described = requires {
    { T::describe() } -> std::same_as<gd::Fields<T>>;
};

namespace detail {

// Reads an engine variant as one library type, boxed in a dynamic value; the conversion's error
// aborts.
using WantedReader = gd::Any (*)(const Raw& raw);
// The types that take part in conversion, by their run-time identity, so a wanted type known only
// at run time (Convert of an engine-backed Any) finds its reader; returns true.
bool ServeWanted(std::type_index type, WantedReader read) noexcept;
// The reader of a wanted type, null for a type that never took part in a conversion.
WantedReader WantedReaderOf(std::type_index type) noexcept;

template <typename T>
gd::Any ReadWanted(const Raw& raw);

// How a dynamic value holding one library type crosses: a new engine variant of the held value,
// and the hand-over of the object it names. A dynamic value tells its kind, not its traits, so
// the held types without a kind of their own (records, fixed arrays, lists and maps of other
// elements, game-class pointers, ids) cross through these, found by the value's tag.
struct HeldConversion {
    Owned (*put)(const gd::Any& value) = nullptr;
    void (*hand_over)(const gd::Any& value) = nullptr;
};
bool ServeHeld(const gd::AnyDescriptor* tag, HeldConversion conversion) noexcept;
// The conversion of the type a tag stands for; empty for a type that never took part in one.
HeldConversion HeldConversionOf(const gd::AnyDescriptor* tag) noexcept;

template <typename T>
Owned PutHeld(const gd::Any& value);
template <typename T>
void HandOverHeld(const gd::Any& value);

// The tag a dynamic value made from a T carries (as Holds tests it).
template <typename T>
constexpr const gd::AnyDescriptor* HeldTag() noexcept {
    if constexpr (gd::detail::kIsVector<T>) {
        if constexpr (gd::detail::PackedElement<typename T::value_type>) {
            return &gd::detail::kPackedDescriptor<typename T::value_type>;
        } else {
            return &gd::detail::kBoxedDescriptor<T>;
        }
    } else {
        return gd::detail::DescriptorOf<T>();
    }
}

template <typename T>
bool ServeHeldOf() noexcept {
    // A dynamic value holds a copy of what it was made from; a type that cannot be copied is
    // never held by one.
    if constexpr (std::is_copy_constructible_v<T>) {
        return ServeHeld(HeldTag<T>(), HeldConversion{&PutHeld<T>, &HandOverHeld<T>});
    } else {
        return false;
    }
}

// The one registration of each type, made at load for every type whose traits are used.
template <typename T>
struct Wanted {
    static inline const bool served = ServeWanted(std::type_index(typeid(T)), &ReadWanted<T>);
    static inline const bool held = ServeHeldOf<T>();
};

// Types without a fixed row (records, enumerations, engine-class references, game-class
// pointers, lists and maps of them) are served once their traits are used in either direction.
template <typename T>
inline void Serve() noexcept {
    (void)Wanted<T>::served;
    (void)Wanted<T>::held;
}

} // namespace detail

// True when the raw bytes are the Nil variant (the zero variant, no slot needed).
constexpr bool IsNil(const Raw& raw) noexcept {
    return raw.raw[0] == 0 && raw.raw[1] == 0 && raw.raw[2] == 0;
}

// Reads a value of one variant type: Nil reads as the zero value, any other type cannot be read,
// and a value of `type` is read by `read`.
template <typename T, typename Read>
Result<T> TakeOfType(const Raw& raw, gd::Type type, std::string_view name, Read read,
                     std::source_location where = std::source_location::current()) {
    if (IsNil(raw)) {
        return T{};
    }
    if (TypeOf(raw) != type) {
        return CannotConvert(raw, name, where);
    }
    return read();
}

// ---- scalars ------------------------------------------------------------------------------------

namespace detail {

// Numbers read from any numeric variant, as the general value conversions allow; a truth value
// is no number to them.
template <typename N>
Result<N> TakeNumber(const Raw& raw, std::string_view wanted) {
    switch (TypeOf(raw)) {
    case gd::Type::Nil:
        return N{};
    case gd::Type::Int:
        return static_cast<N>(ToNative<std::int64_t>(gd::Type::Int, raw));
    case gd::Type::Float: {
        const double value = ToNative<double>(gd::Type::Float, raw);
        if constexpr (std::is_integral_v<N>) {
            // Truncated toward zero; out of range (and NaN) gives zero rather than undefined bits.
            if (!(value > -9.2233720368547758e18 && value < 9.2233720368547758e18)) {
                return N{};
            }
            return static_cast<N>(static_cast<std::int64_t>(value));
        } else {
            return static_cast<N>(value);
        }
    }
    default:
        return CannotConvert(raw, wanted);
    }
}

template <typename E>
constexpr gd::Type kPackedType = gd::Type::Nil;
template <>
inline constexpr gd::Type kPackedType<std::uint8_t> = gd::Type::PackedByteArray;
template <>
inline constexpr gd::Type kPackedType<std::int32_t> = gd::Type::PackedInt32Array;
template <>
inline constexpr gd::Type kPackedType<std::int64_t> = gd::Type::PackedInt64Array;
template <>
inline constexpr gd::Type kPackedType<float> = gd::Type::PackedFloat32Array;
template <>
inline constexpr gd::Type kPackedType<double> = gd::Type::PackedFloat64Array;
template <>
inline constexpr gd::Type kPackedType<std::string> = gd::Type::PackedStringArray;
template <>
inline constexpr gd::Type kPackedType<gd::Vector2> = gd::Type::PackedVector2Array;
template <>
inline constexpr gd::Type kPackedType<gd::Vector3> = gd::Type::PackedVector3Array;
template <>
inline constexpr gd::Type kPackedType<gd::Color> = gd::Type::PackedColorArray;
template <>
inline constexpr gd::Type kPackedType<gd::Vector4> = gd::Type::PackedVector4Array;

template <typename E>
concept PackedElement = kPackedType<E>
!= gd::Type::Nil;

// Packed arrays of plain elements: filled and read in one copy through the engine's pointer.
Owned PutPackedBytes(gd::Type type, const void* data, std::size_t count, std::size_t size);
Result<void> TakePackedBytes(const Raw& raw, gd::Type type, std::size_t size,
                             const std::function<void*(std::size_t count)>& resize);
Owned PutPackedStrings(std::span<const std::string> texts);
Result<std::vector<std::string>> TakePackedStrings(const Raw& raw);

} // namespace detail

template <>
struct Traits<bool> {
    static constexpr gd::Type type = gd::Type::Bool;
    static constexpr std::string_view name = "bool";
    static Owned Put(bool value) { return FromNative(type, value); }
    // Every engine value has a truth value.
    static Result<bool> Take(const Raw& raw) {
        return IsNil(raw) ? false : gdx::Host.Variants.Bool(raw);
    }
};

// Integers: unsigned 64-bit values are resource ids to the engine, every other width an Int.
template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Traits<T> {
    static constexpr bool kRID = std::is_unsigned_v<T> && sizeof(T) == 8;
    static constexpr gd::Type type = kRID ? gd::Type::RID : gd::Type::Int;
    static constexpr std::string_view name = gd::detail::NameOf<T>();
    static Owned Put(T value) {
        if constexpr (kRID) {
            return FromNative(type, static_cast<std::uint64_t>(value));
        } else {
            return FromNative(type, static_cast<std::int64_t>(value));
        }
    }
    static Result<T> Take(const Raw& raw) {
        if (TypeOf(raw) == gd::Type::RID) {
            return static_cast<T>(ToNative<std::uint64_t>(gd::Type::RID, raw));
        }
        return detail::TakeNumber<T>(raw, name);
    }
};

// Enumerations cross as their number: the resource-id types (unsigned 64-bit) as RID, all others
// as Int.
template <typename T>
requires std::is_enum_v<T>
struct Traits<T> {
    using Underlying = std::underlying_type_t<T>;
    static constexpr gd::Type type = Traits<Underlying>::type;
    static constexpr std::string_view name = gd::detail::NameOf<T>();
    static Owned Put(T value) {
        detail::Serve<T>();
        return Traits<Underlying>::Put(static_cast<Underlying>(value));
    }
    static Result<T> Take(const Raw& raw) {
        detail::Serve<T>();
        return static_cast<T>(GD_TRY(Traits<Underlying>::Take(raw)));
    }
};

// A record that is an enumeration: it lists its (name, value) constants and gives its value as
// an integer; a settable one takes an integer back. It crosses as that integer.
template <typename T>
concept Enumeration = std::is_class_v<T> && requires(const T& value, T& target) {
    { value.Int() } -> std::convertible_to<std::int64_t>;
    value.Enum([](std::string_view, std::int64_t) { return true; });
    target.SetInt(std::int64_t{});
};

template <Enumeration T>
struct Traits<T> {
    static constexpr gd::Type type = gd::Type::Int;
    static constexpr std::string_view name = gd::detail::NameOf<T>();
    static Owned Put(const T& value) {
        detail::Serve<T>();
        return FromNative(type, static_cast<std::int64_t>(value.Int()));
    }
    static Result<T> Take(const Raw& raw) {
        detail::Serve<T>();
        const gd::Type held = TypeOf(raw);
        if (held != gd::Type::Nil && held != gd::Type::Int) {
            Error error("cannot convert " + std::string(EngineName(held)) + " to struct " +
                        std::string(name));
            return std::move(error.Wrap());
        }
        T out{};
        if (held == gd::Type::Int) {
            out.SetInt(ToNative<std::int64_t>(gd::Type::Int, raw));
        }
        return out;
    }
};

// The property hint text of an enumeration: "name:value" per constant, in the type's order,
// joined by ",".
template <Enumeration T>
std::string EnumHint() {
    std::string hint;
    const T zero{};
    zero.Enum([&](std::string_view constant, std::int64_t value) {
        if (!hint.empty()) {
            hint += ',';
        }
        hint += constant;
        hint += ':';
        hint += std::to_string(value);
        return true;
    });
    return hint;
}

// The library's error value crosses as the engine's error number, an Int: no error is 0 and any
// error 1, whatever it says (the engine has no room for the text). Read back, 0 and Nil are no
// error and any other number an error with that code's text.
template <>
struct Traits<Result<void>> {
    static constexpr gd::Type type = gd::Type::Int;
    static constexpr std::string_view name = "error";
    static Owned Put(const Result<void>& value) {
        return Traits<std::int64_t>::Put(static_cast<std::int64_t>(ErrorCode::New(value)));
    }
    static Result<Result<void>> Take(const Raw& raw) {
        return TakeOfType<Result<void>>(raw, type, name, [&]() -> Result<Result<void>> {
            const std::int64_t code = ToNative<std::int64_t>(gd::Type::Int, raw);
            if (code < 0 || code > 255) {
                return Result<void>(Error("Unknown Error.Code: " + std::to_string(code)));
            }
            return ErrorCode::Check(static_cast<ErrorCode::Code>(code));
        });
    }
};

template <typename T>
requires std::is_floating_point_v<T>
struct Traits<T> {
    static constexpr gd::Type type = gd::Type::Float;
    static constexpr std::string_view name = gd::detail::NameOf<T>();
    static Owned Put(T value) { return FromNative(type, static_cast<double>(value)); }
    static Result<T> Take(const Raw& raw) { return detail::TakeNumber<T>(raw, name); }
};

template <typename F>
struct Traits<std::complex<F>> {
    static constexpr gd::Type type = gd::Type::Vector2;
    static constexpr std::string_view name = gd::detail::NameOf<std::complex<F>>();
    static Owned Put(const std::complex<F>& value) {
        return FromNative(
            type, gd::Vector2{static_cast<float>(value.real()), static_cast<float>(value.imag())});
    }
    static Result<std::complex<F>> Take(const Raw& raw) {
        switch (TypeOf(raw)) {
        case gd::Type::Nil:
            return std::complex<F>{};
        case gd::Type::Vector2: {
            const gd::Vector2 v = ToNative<gd::Vector2>(gd::Type::Vector2, raw);
            return std::complex<F>(v.X, v.Y);
        }
        case gd::Type::Int:
        case gd::Type::Float: {
            Result<double> real = detail::TakeNumber<double>(raw, name);
            return std::complex<F>(static_cast<F>(real.value()), 0);
        }
        default:
            return CannotConvert(raw, name);
        }
    }
};

// ---- math records -------------------------------------------------------------------------------

template <typename T, gd::Type Engine>
struct MathTraits {
    static constexpr gd::Type type = Engine;
    static constexpr std::string_view name = gd::AnyTraits<T>::name;
    static Owned Put(const T& value) {
        if constexpr (std::is_same_v<T, gd::Basis>) {
            return FromNative(type, EngineBasis(value));
        } else if constexpr (std::is_same_v<T, gd::Transform3D>) {
            return FromNative(type, EngineTransform(value));
        } else {
            return FromNative(type, value);
        }
    }
    static Result<T> Take(const Raw& raw) {
        const gd::Type held = TypeOf(raw);
        if (held == gd::Type::Nil) {
            return T{};
        }
        if (held != type) {
            return CannotConvert(raw, name);
        }
        const T native = ToNative<T>(type, raw);
        if constexpr (std::is_same_v<T, gd::Basis>) {
            return EngineBasis(native); // transposing twice is the identity
        } else if constexpr (std::is_same_v<T, gd::Transform3D>) {
            return EngineTransform(native);
        } else {
            return native;
        }
    }
};

#define GD_MATH_TRAITS(Record)                                                                     \
    template <>                                                                                    \
    struct Traits<gd::Record> : MathTraits<gd::Record, gd::Type::Record> {};
GD_MATH_TRAITS(Vector2)
GD_MATH_TRAITS(Vector2i)
GD_MATH_TRAITS(Rect2)
GD_MATH_TRAITS(Rect2i)
GD_MATH_TRAITS(Vector3)
GD_MATH_TRAITS(Vector3i)
GD_MATH_TRAITS(Transform2D)
GD_MATH_TRAITS(Vector4)
GD_MATH_TRAITS(Vector4i)
GD_MATH_TRAITS(Plane)
GD_MATH_TRAITS(Quaternion)
GD_MATH_TRAITS(AABB)
GD_MATH_TRAITS(Basis)
GD_MATH_TRAITS(Transform3D)
GD_MATH_TRAITS(Projection)
GD_MATH_TRAITS(Color)
#undef GD_MATH_TRAITS

// Euler angles are three numbers to the engine, degrees staying degrees.
template <typename E>
requires(std::is_same_v<E, gd::Euler::Radians> ||
         std::is_same_v<E, gd::Euler::Degrees>) struct Traits<E> {
    static constexpr gd::Type type = gd::Type::Vector3;
    static constexpr std::string_view name =
        std::is_same_v<E, gd::Euler::Radians> ? "Euler.Radians" : "Euler.Degrees";
    static Owned Put(const E& value) {
        return FromNative(type, gd::Vector3{value.X.value, value.Y.value, value.Z.value});
    }
    static Result<E> Take(const Raw& raw) {
        const gd::Vector3 v = GD_TRY(Traits<gd::Vector3>::Take(raw));
        E out{};
        out.X.value = v.X;
        out.Y.value = v.Y;
        out.Z.value = v.Z;
        return out;
    }
};

// A point in time is nanoseconds since 1970-01-01 00:00:00 UTC to the engine, wrapping outside
// the signed 64-bit range.
template <typename Duration>
struct Traits<std::chrono::time_point<std::chrono::system_clock, Duration>> {
    using Point = std::chrono::time_point<std::chrono::system_clock, Duration>;
    static constexpr gd::Type type = gd::Type::Int;
    static constexpr std::string_view name = "time.Time";
    static Owned Put(const Point& value) {
        const auto nanoseconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(value.time_since_epoch());
        return FromNative(type, static_cast<std::int64_t>(nanoseconds.count()));
    }
    static Result<Point> Take(const Raw& raw) {
        return TakeOfType<Point>(raw, gd::Type::Int, name, [&]() -> Result<Point> {
            const std::chrono::nanoseconds since(ToNative<std::int64_t>(gd::Type::Int, raw));
            return Point(std::chrono::duration_cast<Duration>(since));
        });
    }
};

// ---- text ---------------------------------------------------------------------------------------

Result<std::string> TakeText(const Raw& raw, std::string_view wanted);

template <>
struct Traits<std::string> {
    static constexpr gd::Type type = gd::Type::String;
    static constexpr std::string_view name = "string";
    static Owned Put(std::string_view value) { return FromText(type, value); }
    static Result<std::string> Take(const Raw& raw) { return TakeText(raw, name); }
};
template <>
struct Traits<std::string_view> {
    static constexpr gd::Type type = gd::Type::String;
    static constexpr std::string_view name = "string";
    static Owned Put(std::string_view value) { return FromText(type, value); }
};

// The engine variant of a text value: an engine String crosses as the String it already is.
Owned PutText(gd::Type type, const gd::String::Text& text);
// A text value over the text of a String, StringName or NodePath variant, kept in a new engine
// String (a temporary handle, released by the sweep unless used); Nil gives the empty text.
Result<gd::String::Text> TakeEngineText(const Raw& raw, std::string_view wanted);

template <typename T, gd::Type Engine, const char* Name>
struct TextTraits {
    static constexpr gd::Type type = Engine;
    static constexpr std::string_view name = Name;
    static Owned Put(const T& value) { return PutText(type, value); }
    static Result<T> Take(const Raw& raw) { return T(GD_TRY(TakeEngineText(raw, name))); }
};
inline constexpr char kUnicodeName[] = "String.Unicode";
inline constexpr char kNameName[] = "String.Name";
inline constexpr char kToNodeName[] = "Path.ToNode";
template <>
struct Traits<gd::String::Unicode>
    : TextTraits<gd::String::Unicode, gd::Type::String, kUnicodeName> {};
template <>
struct Traits<gd::String::Name> : TextTraits<gd::String::Name, gd::Type::StringName, kNameName> {};
template <>
struct Traits<gd::Path::ToNode> : TextTraits<gd::Path::ToNode, gd::Type::NodePath, kToNodeName> {};

// ---- lists and maps -----------------------------------------------------------------------------

namespace detail {

// Elements that cross as one native value of a fixed engine type: lists of them are filled and
// read element by element in place, through the linked constructors, with no variant between.
template <typename E>
struct Direct;

template <typename E>
requires(std::is_arithmetic_v<E> || std::is_enum_v<E>) struct Direct<E> {
    static constexpr gd::Type type = Traits<E>::type;
    using Native = std::conditional_t<
        std::is_same_v<E, bool>, bool,
        std::conditional_t<std::is_floating_point_v<E>, double,
                           std::conditional_t<type == gd::Type::RID, std::uint64_t, std::int64_t>>>;
    static Native ToEngine(E value) noexcept { return static_cast<Native>(value); }
    static E FromEngine(Native value) noexcept { return static_cast<E>(value); }
};

template <typename E>
requires requires {
    typename MathTraits<E, Traits<E>::type>;
} && std::is_base_of_v<MathTraits<E, Traits<E>::type>, Traits<E>>
struct Direct<E> {
    static constexpr gd::Type type = Traits<E>::type;
    using Native = E;
    static Native ToEngine(const E& value) noexcept {
        if constexpr (std::is_same_v<E, gd::Basis>) {
            return EngineBasis(value);
        } else if constexpr (std::is_same_v<E, gd::Transform3D>) {
            return EngineTransform(value);
        } else {
            return value;
        }
    }
    static E FromEngine(const Native& value) noexcept { return ToEngine(value); }
};

template <typename E>
concept DirectElement = requires {
    typename Direct<E>::Native;
};

// An engine Array typed by the element's engine type, filled from a list of elements.
template <typename E, typename List>
Owned PutArray(const List& value) {
    Owned building = MakeEmpty(gd::Type::Array);
    Raw& array = building.raw();
    SetupArray(array, Traits<E>::type);
    const auto size = static_cast<std::int64_t>(value.size());
    Resize(gd::Type::Array, array, size);
    if constexpr (DirectElement<E>) {
        const ArrayCursor cursor = CursorOf(array);
        for (std::int64_t index = 0; index < size; ++index) {
            const auto native = Direct<E>::ToEngine(value[static_cast<std::size_t>(index)]);
            WriteNative(Direct<E>::type, cursor.Slot(index), &native);
        }
    } else {
        for (std::int64_t index = 0; index < size; ++index) {
            SetElement(array, index, Traits<E>::Put(value[static_cast<std::size_t>(index)]));
        }
    }
    return building;
}

} // namespace detail

template <typename E>
requires Convertible<E>
struct Traits<std::vector<E>> {
    static constexpr bool kPacked = detail::PackedElement<E>;
    static constexpr gd::Type type = kPacked ? detail::kPackedType<E> : gd::Type::Array;
    static constexpr std::string_view name = "list";
    static Owned Put(const std::vector<E>& value) {
        detail::Serve<std::vector<E>>();
        if constexpr (std::is_same_v<E, std::string>) {
            return detail::PutPackedStrings(value);
        } else if constexpr (kPacked) {
            return detail::PutPackedBytes(type, value.data(), value.size(), sizeof(E));
        } else {
            return detail::PutArray<E>(value);
        }
    }
    static Result<std::vector<E>> Take(const Raw& raw) {
        detail::Serve<std::vector<E>>();
        if (IsNil(raw)) {
            return std::vector<E>{};
        }
        const gd::Type held = TypeOf(raw);
        if constexpr (std::is_same_v<E, std::string>) {
            if (held == type) {
                return detail::TakePackedStrings(raw);
            }
        } else if constexpr (kPacked) {
            if (held == type) {
                std::vector<E> out;
                GD_TRY(detail::TakePackedBytes(raw, type, sizeof(E), [&](std::size_t n) {
                    out.resize(n);
                    return static_cast<void*>(out.data());
                }));
                return out;
            }
        }
        if (held != gd::Type::Array) {
            return CannotConvert(raw, Traits<E>::name);
        }
        Raw array = raw;
        const std::int64_t size = SizeOf(gd::Type::Array, array);
        std::vector<E> out;
        out.reserve(static_cast<std::size_t>(size));
        if constexpr (detail::DirectElement<E>) {
            const ArrayCursor cursor = CursorOf(array);
            for (std::int64_t index = 0; index < size; ++index) {
                const Raw* slot = cursor.Peek(index);
                typename detail::Direct<E>::Native native{};
                if (ReadNative(detail::Direct<E>::type, slot, &native)) {
                    out.push_back(detail::Direct<E>::FromEngine(native));
                    continue;
                }
                // Another engine type converts, or fails, as a lone value would.
                Result<E> element = Traits<E>::Take(*slot);
                if (!element) {
                    return std::move(element).error().Wrap();
                }
                out.push_back(std::move(element).value());
            }
            return out;
        }
        for (std::int64_t index = 0; index < size; ++index) {
            Result<E> element = Traits<E>::Take(ElementAt(array, index));
            if (!element) {
                return std::move(element).error().Wrap();
            }
            out.push_back(std::move(element).value());
        }
        return out;
    }
};

// Fixed-length arrays cross as Arrays whatever their element, as they declare (packed arrays of
// the matching element read too); reading needs at least as many elements as the array holds.
template <typename E, std::size_t N>
requires Convertible<E>
struct Traits<std::array<E, N>> {
    static constexpr gd::Type type = gd::Type::Array;
    static constexpr std::string_view name = "array";
    static Owned Put(const std::array<E, N>& value) {
        detail::Serve<std::array<E, N>>();
        return detail::PutArray<E>(value);
    }
    static Result<std::array<E, N>> Take(const Raw& raw) {
        detail::Serve<std::array<E, N>>();
        if (IsNil(raw)) {
            return std::array<E, N>{};
        }
        std::vector<E> list = GD_TRY(Traits<std::vector<E>>::Take(raw));
        if (list.size() < N) {
            Error error("cannot convert " + std::string(EngineName(TypeOf(raw))) + " of " +
                        std::to_string(list.size()) + " elements to an array of " +
                        std::to_string(N));
            return std::move(error.Wrap());
        }
        std::array<E, N> out{};
        std::move(list.begin(), list.begin() + N, out.begin());
        return out;
    }
};

template <typename M>
concept MapOfConvertibles = gd::detail::MapLike<M> && Convertible<typename M::key_type> &&
    Convertible<typename M::mapped_type>;

template <MapOfConvertibles M>
struct Traits<M> {
    using Key = typename M::key_type;
    using Value = typename M::mapped_type;
    static constexpr gd::Type type = gd::Type::Dictionary;
    static constexpr std::string_view name = "map";
    static Owned Put(const M& value) {
        detail::Serve<M>();
        Owned dictionary = MakeEmpty(type);
        for (const auto& [key, mapped] : value) {
            const Owned engine_key = Traits<Key>::Put(key);
            SetEntry(dictionary.raw(), engine_key.raw(), Traits<Value>::Put(mapped));
        }
        return dictionary;
    }
    static Result<M> Take(const Raw& raw) {
        detail::Serve<M>();
        return TakeOfType<M>(raw, type, name, [&]() -> Result<M> {
            Raw dictionary = raw;
            Owned keys = Keys(dictionary);
            M out;
            Error failure;
            bool failed = false;
            for (std::int64_t index = 0; index < SizeOf(gd::Type::Array, keys.raw()); ++index) {
                const Raw key = ElementAt(keys.raw(), index);
                Result<Key> converted = Traits<Key>::Take(key);
                Result<Value> mapped = converted ? Traits<Value>::Take(EntryAt(dictionary, key))
                                                 : Result<Value>(Error());
                if (!converted || !mapped) {
                    failure = converted ? std::move(mapped).error() : std::move(converted).error();
                    failed = true;
                    break;
                }
                out.insert_or_assign(std::move(converted).value(), std::move(mapped).value());
            }
            if (failed) {
                return std::move(failure.Wrap());
            }
            return out;
        });
    }
};

// ---- dynamic values and handles -----------------------------------------------------------------

// The plain library value of an engine variant, by its engine type.
gd::Any Interface(const Raw& raw);
// A new engine variant for a dynamic value, by what it holds.
Owned PutAny(const gd::Any& value);

template <>
struct Traits<gd::Any> {
    static constexpr gd::Type type = gd::Type::Nil;
    static constexpr std::string_view name = "variant.Any";
    static Owned Put(const gd::Any& value) { return PutAny(value); }
    static Result<gd::Any> Take(const Raw& raw) { return Interface(raw); }
};

// Any value, of whatever type the engine gives: a nil-typed parameter or result crosses as one,
// copied both ways, so the library's variant and the engine's stay each their owner's.
template <>
struct Traits<Owned> {
    static constexpr gd::Type type = gd::Type::Nil;
    static constexpr std::string_view name = "OwnedVariant";
    static Owned Put(const Owned& value) { return Copy(value.raw()); }
    static Result<Owned> Take(const Raw& raw) { return Copy(raw); }
};

// A Variant stands for whatever it holds; its own value is copied, never handed over.
template <>
struct Traits<internal::Variant> {
    static constexpr gd::Type type = gd::Type::Nil;
    static constexpr std::string_view name = "gd.Variant";
    static Owned Put(const internal::Variant& value) { return Copy(value.Resolve()); }
    static Result<internal::Variant> Take(const Raw& raw) {
        return internal::Variant::Own(Copy(raw));
    }
};

// A signal value crosses as its engine Signal; one without an engine Signal behind it (Nil, or a
// library list) aborts, as InternalSignal does. One read back is a signal value over a new
// tracked copy of the engine's Signal.
gd::Signal::Any EngineSignal(const Raw& raw);
// A signal value over an engine Signal the caller owned, now owned by a tracked handle.
gd::Signal::Any OwnedSignal(const std::array<std::uint64_t, 2>& native);

template <>
struct Traits<gd::Signal::Any> {
    static constexpr gd::Type type = gd::Type::Signal;
    static constexpr std::string_view name = "Signal.Any";
    static Owned Put(const gd::Signal::Any& signal);
    static Result<gd::Signal::Any> Take(const Raw& raw);
};

// ---- objects ------------------------------------------------------------------------------------

// The engine pointer behind a reference, null for a null or deleted object.
Owned PutObject(void* object);
// The class name the engine gives an object.
std::string ClassOf(void* object);

template <>
struct Traits<gdreference::Object> {
    static constexpr gd::Type type = gd::Type::Object;
    static constexpr std::string_view name = "gdreference.Object";
    static Owned Put(const gdreference::Object& value) {
        return PutObject(gdreference::GetObject(value));
    }
    static Result<gdreference::Object> Take(const Raw& raw) {
        return TakeOfType<gdreference::Object>(
            raw, type, name,
            [&]() -> Result<gdreference::Object> { return internal::VariantAsObject(raw); });
    }
};

// An engine-class reference (a generated wrapper): its object crosses as an Object variant; read
// back, the object must be of that engine class or one derived from it, else the read is an
// error. A deleted object reads as the null reference.
template <typename T>
concept EngineClassReference = std::derived_from<T, internal::EngineObject> &&
    requires(T& target, const gdreference::Object& from) {
    { T::class_name } -> std::convertible_to<std::string_view>;
    { target.SetObject(from) } -> std::same_as<bool>;
};

template <EngineClassReference T>
struct Traits<T> {
    static constexpr gd::Type type = gd::Type::Object;
    static constexpr std::string_view name = T::class_name;
    static Owned Put(const T& value) {
        detail::Serve<T>();
        return PutObject(gdreference::GetObject(value.AsObject()));
    }
    static Result<T> Take(const Raw& raw) {
        detail::Serve<T>();
        return TakeOfType<T>(raw, type, name, [&]() -> Result<T> {
            const gdreference::Object reference = internal::VariantAsObject(raw);
            void* object = gdreference::GetObject(reference);
            T result{};
            if (object == nullptr) {
                return result;
            }
            if (!result.SetObject(reference)) {
                Error error("cannot convert " + ClassOf(object) + " to " + std::string(name));
                return std::move(error.Wrap());
            }
            return result;
        });
    }
};

// A game class: a record extending an engine object, named as registered, giving its reference.
template <typename T>
concept GameClass = requires(const T& value) {
    { T::class_name } -> std::convertible_to<std::string_view>;
    { value.AsObject() } -> std::convertible_to<gdreference::Object>;
};

// Pointers to game classes cross as their engine object; read back, the object must be an
// instance of exactly that class, or the read is an error (never a blind cast).
template <GameClass T>
struct Traits<T*> {
    static constexpr gd::Type type = gd::Type::Object;
    static constexpr std::string_view name = T::class_name;
    static Owned Put(const T* value) {
        detail::Serve<T*>();
        return value == nullptr ? Owned{} : PutObject(gdreference::GetObject(value->AsObject()));
    }
    static Result<T*> Take(const Raw& raw) {
        detail::Serve<T*>();
        return TakeOfType<T*>(raw, type, name, [&]() -> Result<T*> {
            void* object = gdreference::GetObject(internal::VariantAsObject(raw));
            if (object == nullptr) {
                return static_cast<T*>(nullptr);
            }
            const internal::ExtensionInstance found =
                internal::ExtensionInstanceLookup != nullptr
                    ? internal::ExtensionInstanceLookup(object)
                    : internal::ExtensionInstance{};
            if (found.instance == nullptr || found.class_name != T::class_name) {
                Error error("cannot convert " +
                            std::string(found.instance ? found.class_name : ClassOf(object)) +
                            " to " + std::string(name));
                return std::move(error.Wrap());
            }
            return static_cast<T*>(found.instance);
        });
    }
};

// ---- object ids ---------------------------------------------------------------------------------

namespace detail {

// Joins constant texts at compile time, for names built from another type's name.
template <const std::string_view&... Parts>
struct JoinedName {
    static constexpr std::size_t size = (Parts.size() + ... + 0);
    static constexpr std::array<char, size + 1> characters = [] {
        std::array<char, size + 1> out{};
        std::size_t at = 0;
        ((std::copy(Parts.begin(), Parts.end(), out.begin() + static_cast<std::ptrdiff_t>(at)),
          at += Parts.size()),
         ...);
        return out;
    }();
    static constexpr std::string_view view{characters.data(), size};
};

inline constexpr std::string_view kIdPrefix = "ID[";
inline constexpr std::string_view kIdSuffix = "]";

// The Object variant of the live object an id names; a gone object, or id 0, gives Nil.
Owned PutIdentified(const gdreference::Object& reference);
// The instance id a variant names: an Object gives its object's id (a deleted or null object
// gives 0), an Int is the id itself, Nil is 0; `object` receives the object found, if any.
Result<std::uint64_t> TakeIdentity(const Raw& raw, std::string_view wanted, void** object);

} // namespace detail

// An object id crosses as the object it names, so the engine sees the object and not a bare
// number; the declared type is Object for the same reason (a number-typed property holding
// Objects would disagree with itself).
template <>
struct Traits<gd::ObjectID> {
    static constexpr gd::Type type = gd::Type::Object;
    static constexpr std::string_view name = "Object.ID";
    static Owned Put(const gd::ObjectID& value) {
        return detail::PutIdentified(value.Instance().AsObject());
    }
    static Result<gd::ObjectID> Take(const Raw& raw) {
        return gd::ObjectID{GD_TRY(detail::TakeIdentity(raw, name, nullptr))};
    }
};

// A typed id crosses as Object.ID does; read back, an object of another class than T is refused,
// so the id never names an object its own Instance would not accept.
template <typename T>
requires Convertible<T>
struct Traits<gd::ID<T>> {
    static constexpr gd::Type type = gd::Type::Object;
    static constexpr std::string_view name =
        detail::JoinedName<detail::kIdPrefix, Traits<T>::name, detail::kIdSuffix>::view;
    static Owned Put(const gd::ID<T>& value) {
        detail::Serve<gd::ID<T>>();
        auto [instance, found] = value.Instance();
        if (!found) {
            return Owned{};
        }
        return detail::PutIdentified(gd::detail::ReferenceOf(instance));
    }
    static Result<gd::ID<T>> Take(const Raw& raw) {
        detail::Serve<gd::ID<T>>();
        void* object = nullptr;
        const std::uint64_t id = GD_TRY(detail::TakeIdentity(raw, name, &object));
        if (object != nullptr &&
            !gd::ObjectBase::As<T>(gd::Object(gdreference::LetObject(object))).second) {
            Error error("cannot convert " + ClassOf(object) + " to " + std::string(name));
            return std::move(error.Wrap());
        }
        return gd::ID<T>(id);
    }
};

// Any other pointer crosses as the value it points to (null as Nil). Nothing reads a variant
// back into a bare pointer: the conversion could own nothing it made.
template <typename T>
requires(Convertible<T> && !GameClass<T>) struct Traits<T*> {
    static constexpr gd::Type type = Traits<std::remove_cv_t<T>>::type;
    static constexpr std::string_view name = Traits<std::remove_cv_t<T>>::name;
    static Owned Put(const T* value) {
        return value == nullptr ? Owned{} : Traits<std::remove_cv_t<T>>::Put(*value);
    }
};

// A value behind a shared pointer crosses as the value, null as Nil. It is the pointer target
// the conversion can fill: read back, a new value of T holds the converted variant and the
// pointer owns it, where a bare pointer could own nothing; Nil gives the null pointer, so an
// empty slot stays empty.
template <typename T>
requires Convertible<std::remove_cv_t<T>>
struct Traits<std::shared_ptr<T>> {
    using Value = std::remove_cv_t<T>;
    static constexpr gd::Type type = Traits<Value>::type;
    static constexpr std::string_view name = Traits<Value>::name;
    static Owned Put(const std::shared_ptr<T>& value) {
        return value == nullptr ? Owned{} : Traits<Value>::Put(*value);
    }
    static Result<std::shared_ptr<T>> Take(const Raw& raw) {
        if (IsNil(raw)) {
            return std::shared_ptr<T>{};
        }
        Result<Value> value = Traits<Value>::Take(raw);
        if (!value) {
            Error failure = std::move(value).error();
            return std::move(failure.Wrap());
        }
        return std::shared_ptr<T>(std::make_shared<Value>(std::move(value).value()));
    }
};

// ---- records ------------------------------------------------------------------------------------

// A time crosses as its RFC 3339 text; the empty text and Nil are the zero time.
template <>
struct Traits<gd::json::Time> {
    static constexpr gd::Type type = gd::Type::String;
    static constexpr std::string_view name = "Time";
    static Owned Put(const gd::json::Time& value);
    static Result<gd::json::Time> Take(const Raw& raw);
};

namespace detail {

// The refusal of a record entry that does not fit its member, naming the entry's key.
Error WrongEntry(std::string_view key, const Raw& raw, std::string_view wanted);

// An integral number of the wanted range: an Int, or a Float without a fraction (a Dictionary
// that went through JSON holds its numbers as floats). Anything else is refused.
template <typename N>
Result<N> TakeWhole(std::string_view key, const Raw& raw) {
    using Limits = std::numeric_limits<N>;
    switch (TypeOf(raw)) {
    case gd::Type::Int: {
        const std::int64_t value = ToNative<std::int64_t>(gd::Type::Int, raw);
        if constexpr (std::is_unsigned_v<N>) {
            if (value < 0 || static_cast<std::uint64_t>(value) > Limits::max()) {
                return WrongEntry(key, raw, gd::detail::NameOf<N>());
            }
        }
        return static_cast<N>(value);
    }
    case gd::Type::Float: {
        const double value = ToNative<double>(gd::Type::Float, raw);
        const double low = static_cast<double>(Limits::min());
        // 2^63 and 2^32 are exact doubles; the top of the range itself is excluded.
        const double high = static_cast<double>(Limits::max()) + 1.0;
        if (!std::isfinite(value) || std::trunc(value) != value || value < low || value >= high) {
            return WrongEntry(key, raw, gd::detail::NameOf<N>());
        }
        return static_cast<N>(value);
    }
    default:
        return WrongEntry(key, raw, gd::detail::NameOf<N>());
    }
}

// One member of an exact record read from its entry: Nil (or a missing key) is the member's zero
// value; every other value must be of the member's kind, as TakeWhole says for integers.
template <typename M>
Result<M> TakeExact(std::string_view key, const Raw& raw) {
    if (IsNil(raw)) {
        return M{};
    }
    const gd::Type type = TypeOf(raw);
    if constexpr (std::is_same_v<M, bool>) {
        if (type != gd::Type::Bool) {
            return WrongEntry(key, raw, "bool");
        }
        return ToNative<bool>(gd::Type::Bool, raw);
    } else if constexpr (std::is_integral_v<M>) {
        return TakeWhole<M>(key, raw);
    } else if constexpr (std::is_floating_point_v<M>) {
        if (type != gd::Type::Float && type != gd::Type::Int) {
            return WrongEntry(key, raw, "float");
        }
        return static_cast<M>(ToNative<double>(gd::Type::Float, raw));
    } else if constexpr (std::is_same_v<M, std::string>) {
        if (type != gd::Type::String && type != gd::Type::StringName) {
            return WrongEntry(key, raw, "String");
        }
        return TextOf(raw);
    } else {
        Result<M> value = Traits<M>::Take(raw);
        if (!value) {
            Error failure = std::move(value).error();
            return Error(std::string(key) + ": " + failure.message());
        }
        return value;
    }
}

} // namespace detail

// A new variant of the named property of the object an Object variant holds; Nil when the object
// is null or has no such property.
Owned ObjectProperty(const Raw& object, std::string_view property);

// The engine String variant of a record key, made once per engine start and borrowed by the
// caller (the key texts are few and fixed, so they are kept until unload).
const Raw& KeyOf(std::string_view key);
// Counts engine starts and unloads: a key variant looked up under one count stays valid while
// the count is unchanged.
std::uint64_t KeyGeneration() noexcept;

namespace detail {

// One field's key variant, remembered after the first look-up of each engine start.
class KeyMemo {
public:
    explicit KeyMemo(std::string_view key) : key_(key) {}
    const Raw& Get() const {
        const std::uint64_t current = KeyGeneration();
        if (generation_.load(std::memory_order_acquire) == current) {
            return *raw_.load(std::memory_order_relaxed);
        }
        const Raw& found = KeyOf(key_);
        raw_.store(&found, std::memory_order_relaxed);
        generation_.store(current, std::memory_order_release);
        return found;
    }

private:
    std::string_view key_;
    mutable std::atomic<const Raw*> raw_{nullptr};
    mutable std::atomic<std::uint64_t> generation_{0};
};

} // namespace detail

// ---- the three entry points ---------------------------------------------------------------------

// The engine type under which values of T appear in the engine.
template <Convertible T>
constexpr gd::Type VariantTypeOf() noexcept {
    return Traits<T>::type;
}

// A new temporary engine variant of `value`; the library keeps it (the sweep releases it). A
// Variant given comes back as the same handle; Nil gives the zero handle.
template <Convertible T>
internal::Variant NewVariant(const T& value) {
    if constexpr (std::is_same_v<T, internal::Variant>) {
        return value;
    } else {
        Owned raw = Traits<T>::Put(value);
        return IsNil(raw.raw()) ? internal::Variant{} : internal::Variant::Own(std::move(raw));
    }
}

// A variant the caller owned, as an engine-backed dynamic value the value tables now keep (the
// sweep releases it); Nil gives the empty value.
gd::Any OwnAny(Owned raw);

// `value` as the dynamic value a wrapper takes, converted by its type's own rule (ids, typed
// enums and records included): an engine-backed value over a new temporary variant, which the
// value tables release with the frame. A dynamic value given comes back as it is.
template <Convertible T>
gd::Any NewAny(const T& value) {
    if constexpr (std::is_same_v<T, gd::Any>) {
        return value;
    } else {
        return OwnAny(Traits<T>::Put(value));
    }
}

// Hands the object a value names over to the engine along with the variant it crossed in (see
// internal::HandOverInVariant); values that name no object hand nothing over.
template <typename T>
void HandOver(const T& value) {
    if constexpr (std::is_same_v<T, gdreference::Object>) {
        internal::HandOverInVariant(value);
    } else if constexpr (std::is_same_v<T, gd::Any>) {
        // A dynamic value crosses as the plain value it holds, and so is handed over as that: a
        // bare reference or an engine-class wrapper through its tag, any other type through its
        // conversion.
        const gd::Any plain = value.Engine() != nullptr ? value.Interface() : value;
        const gd::AnyDescriptor* tag = plain.Tag();
        if (tag != nullptr && tag->reference != nullptr) {
            gdreference::Object reference;
            tag->reference(plain, reference);
            internal::HandOverInVariant(reference);
        } else if (const detail::HeldConversion held = detail::HeldConversionOf(tag);
                   held.hand_over != nullptr) {
            held.hand_over(plain);
        }
    } else if constexpr (EngineClassReference<T>) {
        internal::HandOverInVariant(value.AsObject());
    } else if constexpr (std::is_pointer_v<T>) {
        if constexpr (GameClass<std::remove_cv_t<std::remove_pointer_t<T>>>) {
            if (value != nullptr) {
                internal::HandOverInVariant(value->AsObject());
            }
        }
    }
}

// With `cut`, a variant the caller hands to the engine: the handle only carries it, nothing in
// the library destroys it, and an object it holds is handed over too. A Variant given is copied
// first, so its own owner still releases the original.
template <Convertible T>
internal::Variant CutVariant(const T& value, bool cut) {
    // A value behind a plain pointer stays the library's: it is converted without cut.
    constexpr bool plain_pointer =
        std::is_pointer_v<T> && !GameClass<std::remove_cv_t<std::remove_pointer_t<T>>>;
    if (!cut || plain_pointer) {
        return NewVariant(value);
    }
    Owned raw = Traits<T>::Put(value);
    if (IsNil(raw.raw())) {
        return internal::Variant{};
    }
    HandOver(value);
    // From here the engine owns the variant; the handle only carries it.
    return internal::Variant::Track(raw.release());
}

// The variant as a T, or the conversion's error.
template <Convertible T>
Result<T> ConvertTo(const internal::Variant& variant) {
    return Traits<T>::Take(variant.Resolve()).Wrap();
}

// The text of an error as the typed reads print it: "Error: ", the message, an empty line and
// two lines per place.
std::string PrintError(const Error& error);

// The variant as a T; aborts with "cannot convert gd.Variant to <T>: <error>" when it cannot.
template <Convertible T>
T VariantAs(const internal::Variant& variant) {
    Result<T> result = Traits<T>::Take(variant.Resolve());
    if (!result) {
        Error failure = std::move(result).error();
        failure.Wrap();
        Fail("cannot convert gd.Variant to " + std::string(Traits<T>::name) + ": " +
             PrintError(failure));
    }
    return std::move(result).value();
}

namespace detail {

template <typename T>
Owned PutHeld(const gd::Any& value) {
    if (std::optional<T> held = value.TryGet<T>()) {
        return Traits<T>::Put(*held);
    }
    Fail("gd.Variant: unsupported type " + std::string(value.HeldName()));
}

template <typename T>
void HandOverHeld(const gd::Any& value) {
    if (std::optional<T> held = value.TryGet<T>()) {
        HandOver(*held);
    }
}

template <typename T>
gd::Any ReadWanted(const Raw& raw) {
    Result<T> value = Traits<T>::Take(raw);
    if (!value) {
        Error failure = std::move(value).error();
        Fail(PrintError(failure.Wrap()));
    }
    return gd::Any::New(std::move(value).value());
}

} // namespace detail

} // namespace gd::convert
