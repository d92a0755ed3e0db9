// The library's own values at the wrapper seam: how texts, math values and error results of the
// generated engine-class wrappers cross to and from the engine's pointer-call layouts.
#pragma once

#include "internal/classcall.h"
#include "internal/classvalues_arrays.h"
#include "internal/convert/rows.h"
#include "internal/gdmemory/view.h"
#include "internal/strings/proxy.h"
#include "internal/strings/strings.h"
#include "variant/AABB/AABB.h"
#include "variant/Basis/Basis.h"
#include "variant/Callable/Callable.h"
#include "variant/Color/Color.h"
#include "variant/Error/Error.h"
#include "variant/Path/Path.h"
#include "variant/Plane/Plane.h"
#include "variant/Projection/Projection.h"
#include "variant/Quaternion/Quaternion.h"
#include "variant/Rect2/Rect2.h"
#include "variant/Rect2i/Rect2i.h"
#include "variant/Signal/Signal.h"
#include "variant/String/String.h"
#include "variant/Transform2D/Transform2D.h"
#include "variant/Transform3D/Transform3D.h"
#include "variant/Vector2/Vector2.h"
#include "variant/Vector2i/Vector2i.h"
#include "variant/Vector3/Vector3.h"
#include "variant/Vector3i/Vector3i.h"
#include "variant/Vector4/Vector4.h"
#include "variant/Vector4i/Vector4i.h"
#include "variant/any.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

namespace gd::internal {

// A text argument travels as the raw engine value of its handle. Constant text on the main
// thread is the interned value, anything else a fresh tracked value the sweep releases; reading
// the handle aborts for text over a released engine value. The value is engine memory, so a
// call taking it is made at once rather than buffered.
template <>
struct Encoded<String::Unicode> {
    gdextension::String value;
    explicit Encoded(const String::Unicode& text)
        : value{pointers::Get(strings::InternalString(text))[0]} {}
    const void* address() const noexcept { return &value; }
};

template <>
struct Encoded<String::Name> {
    gdextension::StringName value;
    explicit Encoded(const String::Name& text)
        : value{pointers::Get(strings::InternalStringName(text))[0]} {}
    const void* address() const noexcept { return &value; }
};

template <>
struct Encoded<Path::ToNode> {
    gdextension::NodePath value;
    explicit Encoded(const Path::ToNode& path)
        : value{pointers::Get(strings::InternalNodePath(path))[0]} {}
    const void* address() const noexcept { return &value; }
};

// Library memory an engine method reads or fills through a pointer: the engine gets the address
// of the caller's elements. The caller's memory may be gone by a flush, so the call is never
// buffered (the value is not a plain one).
struct LentMemory {
    const void* pointer;
};
template <typename T, std::size_t Extent>
struct Encoded<std::span<T, Extent>> {
    LentMemory value;
    explicit Encoded(std::span<T, Extent> elements) noexcept : value{elements.data()} {}
    const void* address() const noexcept { return &value.pointer; }
};

// The engine keeps a basis by rows where the library keeps columns: a basis or a transform
// crosses as a transposed copy, and one returned is transposed back.
template <>
struct Encoded<Basis> {
    Basis value;
    explicit Encoded(const Basis& basis) noexcept : value(convert::EngineBasis(basis)) {}
    const void* address() const noexcept { return &value; }
};
template <>
struct Encoded<Transform3D> {
    Transform3D value;
    explicit Encoded(const Transform3D& transform) noexcept
        : value(convert::EngineTransform(transform)) {}
    const void* address() const noexcept { return &value; }
};

template <Take ownership>
struct ResultSlot<Basis, ownership> {
    Basis value{};
    void* address() noexcept { return &value; }
    Basis take() const noexcept { return convert::EngineBasis(value); }
};
template <Take ownership>
struct ResultSlot<Transform3D, ownership> {
    Transform3D value{};
    void* address() noexcept { return &value; }
    Transform3D take() const noexcept { return convert::EngineTransform(value); }
};

// A text result is engine text the caller now owns, held through a tracked handle.
template <Take ownership>
struct ResultSlot<String::Unicode, ownership> {
    gdextension::String value{};
    void* address() noexcept { return &value; }
    String::Unicode take() const { return strings::ViaString(value); }
};

template <Take ownership>
struct ResultSlot<String::Name, ownership> {
    gdextension::StringName value{};
    void* address() noexcept { return &value; }
    String::Name take() const { return strings::ViaStringName(value); }
};

template <Take ownership>
struct ResultSlot<Path::ToNode, ownership> {
    gdextension::NodePath value{};
    void* address() noexcept { return &value; }
    Path::ToNode take() const { return strings::ViaNodePath(value); }
};

// A dynamic value travels as an engine variant the library keeps for the frame (the sweep
// releases it): one already in the engine is that variant, any other the conversion of what it
// holds. The variant is engine memory, so a call taking it is made at once rather than buffered.
gdextension::Variant AnyArgument(const gd::Any& value);
// The variant a call returned, which the caller owns, as the library value it holds. The variant
// is kept by the value tables for the frame, so what the value reads from it stays valid.
gd::Any AnyResult(const gdextension::Variant& returned);

template <>
struct Encoded<gd::Any> {
    gdextension::Variant value;
    explicit Encoded(const gd::Any& any) : value(AnyArgument(any)) {}
    const void* address() const noexcept { return &value; }
};

template <Take ownership>
struct ResultSlot<gd::Any, ownership> {
    gdextension::Variant value{};
    void* address() noexcept { return &value; }
    gd::Any take() const { return AnyResult(value); }
};

// A callable argument travels as an engine Callable: a kept Function's own, an engine-backed
// one's engine Callable, any other Function a new Callable the engine finds equal to every other
// made from an equal Function (so a disconnect finds the connect's). The engine copies what it
// keeps; the library's copy, if it made one, goes after the call, which is made at once.
class CallableArgument {
public:
    explicit CallableArgument(const Callable::Function& function);
    CallableArgument(CallableArgument&& other) noexcept
        : raw_(std::exchange(other.raw_, {})), owned_(std::exchange(other.owned_, false)) {}
    CallableArgument(const CallableArgument&) = delete;
    CallableArgument& operator=(const CallableArgument&) = delete;
    CallableArgument& operator=(CallableArgument&&) = delete;
    ~CallableArgument();
    const gdextension::Callable& raw() const noexcept { return raw_; }

private:
    gdextension::Callable raw_{};
    bool owned_ = false;
};

template <>
struct Encoded<Callable::Function> {
    CallableArgument held;
    gdextension::Callable value;
    explicit Encoded(const Callable::Function& function) : held(function), value(held.raw()) {}
    const void* address() const noexcept { return &value; }
};

// A returned Callable is the caller's: one the library made for a Function gives that Function
// back, any other a Function over the engine's Callable.
Callable::Function CallableResult(gdextension::Callable& returned);

template <Take ownership>
struct ResultSlot<Callable::Function, ownership> {
    gdextension::Callable value{};
    void* address() noexcept { return &value; }
    Callable::Function take() { return CallableResult(value); }
};

// A signal argument travels as the engine Signal it stands on (a library list with no object
// has none, and aborts); Nil as the null Signal. A returned one is a signal value over the
// engine's Signal, which the caller owns.
using SignalWords = std::array<std::uint64_t, 2>;
SignalWords SignalArgument(const Signal::Any& signal);
Signal::Any SignalResult(SignalWords& returned);

template <>
struct Encoded<Signal::Any> {
    SignalWords value;
    explicit Encoded(const Signal::Any& signal) : value(SignalArgument(signal)) {}
    const void* address() const noexcept { return &value; }
};

template <Take ownership>
struct ResultSlot<Signal::Any, ownership> {
    SignalWords value{};
    void* address() noexcept { return &value; }
    Signal::Any take() { return SignalResult(value); }
};

// An engine error result as game code sees it: no error for 0, else the code's text.
inline Result<void> ErrorResult(std::int64_t code) {
    if (code == 0) [[likely]] {
        return {};
    }
    if (code < 0 || code > 255) {
        return Error("Unknown Error.Code: " + std::to_string(code));
    }
    return ErrorCode::Check(static_cast<ErrorCode::Code>(code));
}
// The same after a variadic call, whose refusal of its trailing values comes first.
inline Result<void> ErrorResult(Result<std::int64_t> call) {
    return ErrorResult(GD_TRY(std::move(call)));
}

// A math value from the components the description prints for it ("Vector3(0, 1, 0)"), in the
// order the engine lays them out: the wrappers' default arguments.
template <typename T, typename Component, typename... Components>
constexpr T FromComponents(Components... components) noexcept {
    const std::array<Component, sizeof...(Components)> values{
        static_cast<Component>(components)...};
    static_assert(sizeof(values) == sizeof(T), "the components do not fill the value");
    return std::bit_cast<T>(values);
}

// The same for a basis or a transform, whose components the description prints by the engine's
// rows.
template <typename T, typename Component, typename... Components>
constexpr T FromEngineComponents(Components... components) noexcept {
    const T rows = FromComponents<T, Component>(components...);
    if constexpr (std::is_same_v<T, Basis>) {
        return convert::EngineBasis(rows);
    } else {
        return convert::EngineTransform(rows);
    }
}

} // namespace gd::internal
