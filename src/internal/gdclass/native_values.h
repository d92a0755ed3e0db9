// Values crossing an engine call: the native forms of arguments and results, read and written.
#pragma once

#include "internal/base/result.h"
#include "internal/convert/convert.h"
#include "internal/convert/unsafe.h"
#include "internal/gdclass/description.h"
#include "internal/gdclass/held.h"
#include "internal/gdclass/instance.h"
#include "internal/gdclass/keepalive.h"
#include "internal/gdclass/types.h"
#include "internal/gdextension/values.h"
#include "internal/gdmemory/view.h"
#include "internal/gdreference/gdreference.h"
#include "internal/variant_proxy.h"
#include "variant/Array/engine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace gd::gdclass {

namespace detail {

// Calls an operation on `self`, or a plain function, which takes no receiver (`self` null).
// Inlined always: as a call of its own, g++ 12 warns falsely on the argument values' clean-up.
template <typename F, typename C, typename... A>
[[gnu::always_inline]] inline decltype(auto) Invoke(F method, [[maybe_unused]] C* self,
                                                    A&&... arguments) {
    if constexpr (std::is_member_function_pointer_v<F>) {
        return (self->*method)(std::forward<A>(arguments)...);
    } else {
        return method(std::forward<A>(arguments)...);
    }
}

// ---- values crossing a call: the shared steps ----

// A new engine variant of the native value at `address`, of engine type `type`.
convert::Owned VariantOfNative(gdx::VariantType type, const void* address);
// Writes `made` (consumed) to a pointer-call result slot of `type`,
// destroying the value the slot held first where its type owns one. `declared` is the printed
// form of the operation's declared result type, named when `made` is of another engine type.
void WriteNativeResult(gdx::VariantType type, void* slot, convert::Owned made,
                       std::string_view declared);
// The object of a pointer-call argument at `address`: the engine's object pointer, or for a
// reference-counted class the object inside the engine's reference; null for none.
void* ObjectOfNative(const void* address, bool reference_counted);
// The error of an object argument that is not of the declared engine class.
Error NotOfClass(void* object, std::string_view class_name);
// UTF-8 of the engine String at `address`; and a new engine String of `text` in the slot.
std::string StringOfNative(const void* address);
void WriteStringResult(void* slot, std::string_view text);
// A pointer-call argument that does not convert: the error on standard output, then an abort.
[[noreturn]] void ArgumentDidNotConvert(std::size_t index, const Error& error);

// Values that cross as one engine object: object references, engine-class references and
// game-class pointers.
template <typename R>
struct IsGamePointer : std::false_type {};
template <convert::GameClass U>
struct IsGamePointer<U*> : std::true_type {};
template <typename R>
concept ObjectValue = std::is_same_v<R, gdreference::Object> || convert::EngineClassReference<R> ||
    IsGamePointer<R>::value;
template <ObjectValue R>
gdreference::Object ReferenceOfValue(const R& value) {
    if constexpr (std::is_same_v<R, gdreference::Object>) {
        return value;
    } else if constexpr (std::is_pointer_v<R>) {
        return value == nullptr ? gdreference::Object{} : value->AsObject();
    } else {
        return value.AsObject();
    }
}
// Whether the engine's native form of an object type is an engine reference to it (a
// reference-counted class) rather than the bare pointer.
template <typename P>
constexpr bool HeldByReference() noexcept {
    if constexpr (requires { P::is_refcounted; }) {
        return P::is_refcounted;
    } else {
        return false;
    }
}
// Writes an object result to a pointer-call slot. A slot that is an engine reference takes one
// of its own (releasing what it held); the library's claim, which every copy of the reference
// shares, stays with the sweep. In a bare pointer slot, any other object the library owns is
// handed over, so the sweep never frees what the engine now holds; a borrowed one is the
// engine's already.
void WriteObjectResult(void* slot, const gdreference::Object& reference, bool held_by_reference);
// The reference a member keeps of an object stored by name: one engine reference of its own to
// a reference-counted object, owned by the library until the sweep finds no live instance
// holding it; any other object stays borrowed, found again by its id once the frame is over.
gdreference::Object MemberReference(const gdreference::Object& incoming);

template <typename M>
struct IsHeldList : std::false_type {};
template <typename E>
struct IsHeldList<std::vector<E>> : std::bool_constant<convert::EngineClassReference<E>> {};
template <typename E, std::size_t N>
struct IsHeldList<std::array<E, N>> : std::bool_constant<convert::EngineClassReference<E>> {};
// Members whose engine references a set by name turns into the member's own.
template <typename M>
concept HeldMember =
    convert::EngineClassReference<M> || IsHeldList<M>::value || std::is_same_v<M, gd::Any>;

// Ends a member's reference to a reference-counted object the library owns and releases the
// engine reference it held, which frees the object when it was the last; a node or a borrowed
// object is left alone (false).
bool ReleaseMemberReference(const gdreference::Object& reference);

template <typename M>
void ReleaseHeld(M& value) {
    if constexpr (convert::EngineClassReference<M>) {
        if (ReleaseMemberReference(value.AsObject())) {
            value = M{};
        }
    } else if constexpr (IsHeldList<M>::value) {
        for (auto& element : value) {
            ReleaseHeld(element);
        }
    } else if constexpr (std::is_same_v<M, gd::Any>) {
        gdreference::Object held;
        if (HeldReference(value, held) && ReleaseMemberReference(held)) {
            value = gd::Any{};
        }
    }
}

} // namespace detail

template <typename T>
void Held<T>::Release() {
    detail::ReleaseHeld(value_);
}

namespace detail {

template <typename M>
concept TextMember = std::is_same_v<M, gd::String::Unicode> ||
    std::is_same_v<M, gd::String::Name> || std::is_same_v<M, gd::Path::ToNode>;

// Text the engine gave lives in the value tables only until their sweep: a member keeps the
// characters as library text of its own, or it would read as a freed value a frame later.
template <TextMember M>
void KeepOwnText(M& value) {
    if (value.api != nullptr && value.api != &gd::String::LibraryText()) {
        value = M(value.String());
    }
}
template <TextMember M>
bool KeepOwnHeldText(gd::Any& value) {
    std::optional<M> text = value.TryGet<M>();
    if (!text) {
        return false;
    }
    KeepOwnText(*text);
    value = gd::Any::New(std::move(*text));
    return true;
}

template <typename M>
void TakeHold(M& value) {
    if constexpr (convert::EngineClassReference<M>) {
        value = M(MemberReference(value.AsObject()));
    } else if constexpr (IsHeldList<M>::value) {
        for (auto& element : value) {
            TakeHold(element);
        }
    } else if constexpr (TextMember<M>) {
        KeepOwnText(value);
    } else if constexpr (std::is_same_v<M, gd::Any>) {
        // The same wrapper over the member's own reference, as a typed member takes it.
        gdreference::Object held;
        if (HeldReference(value, held)) {
            value = value.Tag()->rebind(MemberReference(held));
        } else {
            (void)(KeepOwnHeldText<gd::String::Unicode>(value) ||
                   KeepOwnHeldText<gd::String::Name>(value) ||
                   KeepOwnHeldText<gd::Path::ToNode>(value));
        }
    }
}

// A variant already known to hold the declared type of P (or Nil), read as a P: plain numbers
// and math records straight from the engine's native value, everything else by its conversion.
template <typename P>
Result<P> TakeDeclared(const convert::Raw& raw) {
    static_assert(Readable<P>, "the engine cannot give a value of this type");
    if constexpr (std::is_same_v<P, bool>) {
        std::uint8_t bit = 0;
        if (convert::ReadNative(gd::Type::Bool, &raw, &bit)) {
            return bit != 0;
        }
    } else if constexpr (convert::detail::DirectElement<P>) {
        using Direct = convert::detail::Direct<P>;
        typename Direct::Native native{};
        if (convert::ReadNative(Direct::type, &raw, &native)) {
            return Direct::FromEngine(native);
        }
    }
    return convert::Traits<P>::Take(raw);
}

// Pointer-call argument `index` of the call's argument array, in the engine's native form of P's
// declared type; flags and plain numbers are read by the one raw typed access.
template <typename P>
struct IsArrayValue : std::false_type {};
template <typename E>
struct IsArrayValue<gd::Array::Contains<E>> : std::true_type {};

template <typename P>
P ArgumentFromNative(const gdx::ConstTypePtr* arguments, std::size_t index) {
    static_assert(Readable<P> || gdmemory::MemoryView<P>,
                  "the engine cannot give a value of this type");
    const auto frame = reinterpret_cast<std::uintptr_t>(arguments);
    [[maybe_unused]] const void* address = arguments[index];
    if constexpr (gdmemory::MemoryView<P>) {
        // The slot holds the engine's address; the count comes from the argument the wrapper
        // named, so the handler's view knows its bounds.
        const auto pointer =
            convert::UnsafeGet<std::uintptr_t>(frame, static_cast<std::int64_t>(index));
        std::int64_t count = 1;
        if constexpr (P::count_argument >= 0) {
            count = static_cast<std::int64_t>(
                ArgumentFromNative<typename P::CountType>(arguments, P::count_argument));
        }
        return P::Over(pointer, count);
    } else if constexpr (IsArrayValue<P>::value) {
        // An engine Array the engine lends for the call: pinned and read in place, not copied.
        return gd::Array::ArrayFromEngine<typename P::Element>(
            *static_cast<const gdx::Array*>(address));
    } else if constexpr (std::is_same_v<P, bool>) {
        return convert::UnsafeGet<bool>(frame, static_cast<std::int64_t>(index));
    } else if constexpr (convert::detail::DirectElement<P>) {
        using Direct = convert::detail::Direct<P>;
        return Direct::FromEngine(
            convert::UnsafeGet<typename Direct::Native>(frame, static_cast<std::int64_t>(index)));
    } else if constexpr (std::is_same_v<P, std::string>) {
        return StringOfNative(address);
    } else if constexpr (convert::EngineClassReference<P>) {
        // Borrowed for the call: the engine keeps its reference, so nothing is released after.
        constexpr bool reference_counted = [] {
            if constexpr (requires { P::is_refcounted; }) {
                return P::is_refcounted;
            }
            return false;
        }();
        void* object = ObjectOfNative(address, reference_counted);
        P out{};
        if (object != nullptr && !out.SetObject(gdreference::LetObject(object))) {
            ArgumentDidNotConvert(index, NotOfClass(object, P::class_name));
        }
        return out;
    } else if constexpr (std::is_same_v<P, gd::Any>) {
        // A variant the engine lends for the call: an engine-backed value over a copy the value
        // tables keep until the sweep, read through the engine only where the handler reads it.
        const auto& raw = *static_cast<const convert::Raw*>(address);
        if (convert::IsNil(raw)) {
            return gd::Any{};
        }
        return internal::VariantProxy::Wrap(internal::Variant::Own(convert::Copy(raw)));
    } else {
        constexpr auto type = static_cast<gdx::VariantType>(convert::VariantTypeOf<P>());
        Result<P> value = [&] {
            if constexpr (type == gdx::variant_type::nil) {
                return convert::Traits<P>::Take(*static_cast<const convert::Raw*>(address));
            } else {
                const convert::Owned variant = VariantOfNative(type, address);
                return convert::Traits<P>::Take(variant.raw());
            }
        }();
        if (!value) {
            ArgumentDidNotConvert(index, value.error());
        }
        return std::move(value).value();
    }
}

// A pointer-call result, written in the engine's native form of R's declared type.
template <typename R>
void ResultToNative(void* slot, const R& value) {
    static_assert(Writable<R>, "the engine cannot take a value of this type");
    if constexpr (std::is_same_v<R, bool>) {
        convert::UnsafeSet(reinterpret_cast<std::uintptr_t>(slot), static_cast<bool>(value));
    } else if constexpr (convert::detail::DirectElement<R>) {
        convert::UnsafeSet(reinterpret_cast<std::uintptr_t>(slot),
                           convert::detail::Direct<R>::ToEngine(value));
    } else if constexpr (std::is_same_v<R, std::string>) {
        WriteStringResult(slot, value);
    } else if constexpr (ObjectValue<R>) {
        WriteObjectResult(slot, ReferenceOfValue(value), HeldByReference<R>());
    } else {
        WriteNativeResult(static_cast<gdx::VariantType>(convert::VariantTypeOf<R>()), slot,
                          convert::Traits<R>::Put(value), convert::Traits<R>::name);
    }
}

template <typename P>
bool ArgumentFromVariant(const convert::Raw& raw, P& out, std::size_t index, CallFailure& failure) {
    if constexpr (gdmemory::MemoryView<P>) {
        // Engine memory has no variant form: only the engine's pointer call can lend it.
        (void)raw;
        (void)out;
        failure.argument = static_cast<std::int32_t>(index);
        failure.message = "engine memory cannot arrive in a variant";
        return false;
    } else {
        Result<P> value = TakeDeclared<P>(raw);
        if (!value) {
            failure.argument = static_cast<std::int32_t>(index);
            failure.message = value.error().message();
            return false;
        }
        out = std::move(value).value();
        return true;
    }
}
template <typename S, typename C, typename F, std::size_t... I>
void PointerCall(F method, C* self, [[maybe_unused]] const gdx::ConstTypePtr* arguments,
                 void* result, std::index_sequence<I...>) {
    // Braced initialisation converts the arguments in order.
    typename S::Values values{
        ArgumentFromNative<Plain<typename S::template Argument<I>>>(arguments, I)...};
    using R = typename S::Result;
    if constexpr (std::is_void_v<R>) {
        Invoke(method, self,
               std::forward<typename S::template Argument<I>>(std::get<I>(values))...);
    } else {
        auto&& out = Invoke(method, self,
                            std::forward<typename S::template Argument<I>>(std::get<I>(values))...);
        if (result != nullptr) {
            ResultToNative<Plain<R>>(result, out);
        }
    }
}

template <typename S, typename C, typename F, std::size_t... I>
convert::Owned VariantCall(F method, C* self, [[maybe_unused]] const gdx::Variant* const* arguments,
                           [[maybe_unused]] CallFailure& failure, std::index_sequence<I...>) {
    typename S::Values values;
    if (!(true && ... && ArgumentFromVariant(*arguments[I], std::get<I>(values), I, failure))) {
        return {};
    }
    using R = typename S::Result;
    if constexpr (std::is_void_v<R>) {
        Invoke(method, self,
               std::forward<typename S::template Argument<I>>(std::get<I>(values))...);
        return {};
    } else {
        static_assert(Writable<Plain<R>>, "the engine cannot take a value of this type");
        auto&& out = Invoke(method, self,
                            std::forward<typename S::template Argument<I>>(std::get<I>(values))...);
        if constexpr (ObjectValue<Plain<R>>) {
            convert::Owned made = convert::Traits<Plain<R>>::Put(out);
            // The variant holds its own reference to a reference-counted object; any other
            // object the library owns is the engine's from here.
            internal::HandOverInVariant(ReferenceOfValue(out));
            return made;
        } else {
            return convert::Traits<Plain<R>>::Put(out);
        }
    }
}
} // namespace detail

} // namespace gd::gdclass
