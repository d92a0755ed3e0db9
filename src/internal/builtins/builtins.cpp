// Builtin method calls on engine value handles, their arguments laid out in the caller's frame.
#include "internal/builtins/builtins.h"

#include "internal/base/abort.h"
#include "internal/builtins/linked.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/host.h"
#include "internal/gdextension/shape.h"

#include <array>
#include <string>
#include <type_traits>

namespace gd::builtins {
namespace {

namespace gdx = gd::gdextension;

// A builtin call carries its arguments from shape position 2 on: fourteen of them at most.
constexpr std::size_t kMostArguments = gdx::shape_positions - 2;

void Call(gd::Type type, Method method, void* base, void* result, gdx::Shape shape,
          const void* frame) {
    gdx::Host.Builtin.Types.Unsafe.Call(base, Linked(type, method), result, shape, frame);
}

template <typename Handle>
constexpr gd::Type TextType() noexcept {
    return std::is_same_v<Handle, strings::StringHandle> ? gd::Type::String : gd::Type::StringName;
}

template <typename Handle>
std::int64_t LengthOf(const Handle& text) {
    auto raw = pointers::Get(text);
    std::int64_t length = 0;
    Call(TextType<Handle>(), Method::Length, raw.data(), &length, 0x44, nullptr);
    return length;
}

template <typename Handle>
strings::StringHandle SubstrOf(const Handle& text, std::int64_t from, std::int64_t length) {
    auto raw = pointers::Get(text);
    const struct {
        std::int64_t from;
        std::int64_t length;
    } frame{from, length};
    gdx::String part{};
    Call(TextType<Handle>(), Method::Substr, raw.data(), &part, 0x4444, &frame);
    return strings::OwnString(part);
}

template <typename Handle>
std::int64_t CasecmpOf(const Handle& text, const strings::StringHandle& other) {
    auto raw = pointers::Get(text);
    const std::uint64_t frame = pointers::Get(other)[0];
    std::int64_t order = 0;
    Call(TextType<Handle>(), Method::CasecmpTo, raw.data(), &order, 0x444, &frame);
    return order;
}

// The Callable inside the variant, read from the handle (the copy shares the engine's value).
struct CallableBase {
    explicit CallableBase(const internal::Variant& callable)
        : variant(callable.Resolve()), base(convert::Inside(gd::Type::Callable, variant)) {}
    convert::Raw variant;
    void* base;
};

} // namespace

std::int64_t Length(const strings::StringHandle& text) {
    return LengthOf(text);
}

std::int64_t Length(const strings::StringNameHandle& text) {
    return LengthOf(text);
}

strings::StringHandle Substr(const strings::StringHandle& text, std::int64_t from,
                             std::int64_t length) {
    return SubstrOf(text, from, length);
}

strings::StringHandle Substr(const strings::StringNameHandle& text, std::int64_t from,
                             std::int64_t length) {
    return SubstrOf(text, from, length);
}

std::int64_t CasecmpTo(const strings::StringHandle& text, const strings::StringHandle& other) {
    return CasecmpOf(text, other);
}

std::int64_t CasecmpTo(const strings::StringNameHandle& text, const strings::StringHandle& other) {
    return CasecmpOf(text, other);
}

strings::StringNameHandle GetMethod(const internal::Variant& callable) {
    CallableBase receiver(callable);
    gdx::StringName name{};
    Call(gd::Type::Callable, Method::GetMethod, receiver.base, &name, 0x74, nullptr);
    return strings::OwnStringName(name);
}

gd::Array::EngineArray GetBoundArguments(const internal::Variant& callable) {
    CallableBase receiver(callable);
    gd::Array::EngineArray::Raw bound{};
    Call(gd::Type::Callable, Method::GetBoundArguments, receiver.base, bound.data(), 0x74, nullptr);
    return pointers::New<gd::Array::EngineArray>(
        bound, &gd::Array::engine::DestroyPayload<gd::Type::Array>);
}

void CallDeferred(const internal::Variant& callable, std::span<const internal::Variant> arguments) {
    if (arguments.size() > kMostArguments) {
        Fail("Callable.CallDeferred: " + std::to_string(arguments.size()) +
             " arguments, but a builtin call carries at most " + std::to_string(kMostArguments));
    }
    CallableBase receiver(callable);
    // The variants themselves, one after another: the engine reads them during the call only.
    std::array<convert::Raw, kMostArguments> values{};
    gdx::Shape shape = 0x70;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        values[index] = arguments[index].Resolve();
        shape |= gdx::Shape{9} << (4 * (2 + index));
    }
    Call(gd::Type::Callable, Method::CallDeferred, receiver.base, nullptr, shape, values.data());
}

PackedBytes Duplicate(const PackedBytes& bytes) {
    auto raw = pointers::Get(bytes);
    PackedBytes::Raw copy{};
    Call(gd::Type::PackedByteArray, Method::Duplicate, raw.data(), copy.data(), 0x77, nullptr);
    return pointers::New<PackedBytes>(
        copy, &gd::Array::engine::DestroyPayload<gd::Type::PackedByteArray>);
}

void Sort(const gd::Array::EngineDictionary& dictionary) {
    auto raw = pointers::Get(dictionary);
    if (gd::Array::engine::IsReadOnly(gd::Type::Dictionary, raw.data())) {
        Fail("dictionary is read-only");
    }
    Call(gd::Type::Dictionary, Method::Sort, raw.data(), nullptr, 0x40, nullptr);
}

} // namespace gd::builtins
