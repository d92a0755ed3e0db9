// Engine array storage (ArrayProxy): typed arrays whose elements live in an engine Array, and the
// hand-over of any array to one.
#pragma once

#include "internal/convert/engine.h"
#include "variant/Array/Array.h"
#include "variant/Array/engine_handles.h"
#include "variant/Array/views.h"
#include "variant/Path/Path.h"
#include "variant/RID/RID.h"
#include "variant/String/String.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace gd::Array {

namespace engine {

// The library value of an engine variant read in place (borrowed, not consumed). Arrays and
// Dictionaries come back as library containers over a new handle sharing the engine value; packed
// arrays as engine-backed packed containers when `packed` is set, else as plain lists.
gd::Any ValueOf(const gdx::Variant& variant, bool packed);
// A new engine variant holding `value`. Library containers are handed over to engine storage
// first, so a local one lives in the engine from then on.
convert::Owned VariantOf(const gd::Any& value);
void DestroyVariant(gdx::Variant& variant) noexcept;

// An engine Array's element operations; each checks the index against the size first and aborts
// with "index out of range" before the engine's memory is touched, and each write refuses a
// read-only array.
gd::Any ArrayElement(gdx::Array array, std::int64_t index, bool packed);
void SetArrayElement(gdx::Array array, std::int64_t index, const gd::Any& value);
void ResizeArray(gdx::Array array, std::int64_t size);

[[noreturn]] void FailElement(std::string_view why);

} // namespace engine

// An element read from engine storage as T: the zero value for Nil, else the element converted;
// a failed conversion aborts with a message that carries the reason.
template <typename T>
T FromElement(const gd::Any& element) {
    if constexpr (std::is_same_v<T, gd::Any>) {
        return element;
    } else {
        if (element.IsNil()) {
            return T{};
        }
        if constexpr (std::is_base_of_v<gd::String::Text, T>) {
            // Engine text of any of the three kinds reads as the text type wanted.
            if (element.Kind() == AnyKind::Text) {
                return T(gd::String::FromCopy(element.TextView()));
            }
            if (auto text = element.TryGet<gd::String::Unicode>()) {
                return T(*text);
            }
            if (auto name = element.TryGet<gd::String::Name>()) {
                return T(*name);
            }
            if (auto path = element.TryGet<gd::Path::ToNode>()) {
                return T(*path);
            }
        }
        try {
            return ConvertElement<T>(element);
        } catch (const Abort& abort) {
            engine::FailElement(abort.what());
        }
    }
}

// A value as its dynamic form for the engine-facing conversions.
template <typename T>
gd::Any ToElement(const T& value) {
    if constexpr (std::is_same_v<T, gd::Any>) {
        return value;
    } else {
        return gd::Any::New(T(value));
    }
}

using ArrayOwner = EngineOwner<gd::Type::Array>;

// Storage in an engine Array. It holds nothing but the owner that keeps the engine Array alive
// while any array value over it lives; the state word names the Array, and every operation
// resolves it again (a released one aborts). Elements convert to and from T on every access.
template <typename T>
class ArrayProxy final : public Proxy<T>, public std::enable_shared_from_this<ArrayProxy<T>> {
public:
    explicit ArrayProxy(std::shared_ptr<const ArrayOwner> owner) : owner_(std::move(owner)) {}

    // The same engine Array as an untyped array; nothing is copied or checked.
    Contains<gd::Any> Any(const State& state) const override {
        if constexpr (std::is_same_v<T, gd::Any>) {
            auto self = std::const_pointer_cast<ArrayProxy>(this->shared_from_this());
            return Contains<gd::Any>(state, std::move(self));
        } else {
            return Contains<gd::Any>(state, std::make_shared<ArrayProxy<gd::Any>>(owner_));
        }
    }
    T Index(const State& state, std::int64_t index) const override {
        return FromElement<T>(engine::ArrayElement(Raw(state), index, !std::is_same_v<T, gd::Any>));
    }
    bool IsReadOnly(const State& state) const override {
        gdx::Array raw = Raw(state);
        return engine::IsReadOnly(gd::Type::Array, &raw);
    }
    std::int64_t Len(const State& state) const override {
        gdx::Array raw = Raw(state);
        return engine::Size(gd::Type::Array, &raw);
    }
    void MakeReadOnly(const State& state) override {
        gdx::Array raw = Raw(state);
        engine::MakeReadOnly(gd::Type::Array, &raw);
    }
    void Resize(const State& state, std::int64_t size) override {
        engine::ResizeArray(Raw(state), size);
    }
    void SetIndex(const State& state, std::int64_t index, const T& value) override {
        const gdx::Array raw = Raw(state); // a stale array aborts before the value is looked at
        engine::SetArrayElement(raw, index, ToElement(value));
    }

    const std::shared_ptr<const ArrayOwner>& Owner() const noexcept { return owner_; }

    // The same engine Array as storage of T, when `storage` is a typed view over engine storage
    // of variants; null otherwise.
    static std::shared_ptr<ArrayProxy> Adopt(const std::shared_ptr<Proxy<T>>& storage) {
        if constexpr (!std::is_same_v<T, gd::Any>) {
            if (const auto* view = dynamic_cast<const TypedView<T>*>(storage.get())) {
                if (const auto* untyped =
                        dynamic_cast<const ArrayProxy<gd::Any>*>(view->Untyped().get())) {
                    return std::make_shared<ArrayProxy>(untyped->Owner());
                }
            }
        }
        return nullptr;
    }

private:
    static gdx::Array Raw(const State& state) {
        return gdx::Array{Resolve<gd::Type::Array>(state).checksum[0]};
    }

    std::shared_ptr<const ArrayOwner> owner_;
};

// A fresh, empty, writable engine Array as storage of T.
template <typename T>
Handed<ArrayProxy<T>> NewArrayProxy() {
    std::shared_ptr<const ArrayOwner> owner = ArrayOwner::Empty();
    const State state = owner->state();
    return {std::make_shared<ArrayProxy<T>>(std::move(owner)), state};
}

// The engine Array that holds the array's elements from now on (see As): the array's own when it
// already lives in one, else a new one filled from it. Valid while the result's `keep` is held.
template <typename T>
Held<gd::Type::Array> InternalArray(const Contains<T>& array) {
    Handed<ArrayProxy<T>> handed = As<ArrayProxy<T>>(array, [] { return NewArrayProxy<T>(); });
    return {Resolve<gd::Type::Array>(handed.state), std::move(handed.storage)};
}

// An array over an engine Array the engine handed in; the array shares it (no element is copied)
// and keeps its own reference to it.
template <typename T>
Contains<T> ArrayFromEngine(gdx::Array raw) {
    std::shared_ptr<const ArrayOwner> owner = ArrayOwner::Copy(&raw);
    const State state = owner->state();
    return Through<T>(std::make_shared<ArrayProxy<T>>(std::move(owner)), state);
}

// A new array in a fresh engine Array holding `elements`, in order.
template <typename T>
Contains<T> NewEngineArray(const std::vector<T>& elements) {
    Handed<ArrayProxy<T>> handed = NewArrayProxy<T>();
    Contains<T> array = Through<T>(handed.storage, handed.state);
    array.Resize(static_cast<std::int64_t>(elements.size()));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        array.SetIndex(static_cast<std::int64_t>(i), elements[i]);
    }
    return array;
}

// A source element as the dynamic value that reaches the engine. An enumeration is its number, as
// the engine has no enumeration values: a resource-id kind (unsigned 64-bit) a plain resource id,
// any other an integer. Boxed as itself it would only cross where the program converts that very
// type elsewhere.
template <typename S>
gd::Any SourceElement(const S& value) {
    if constexpr (std::is_enum_v<S>) {
        using Underlying = std::underlying_type_t<S>;
        if constexpr (std::is_unsigned_v<Underlying> && sizeof(Underlying) == 8) {
            return gd::Any::New(gd::RID::Any{static_cast<std::uint64_t>(value)});
        } else {
            return gd::Any::New(static_cast<std::int64_t>(value));
        }
    } else {
        return gd::Any::New(S(value));
    }
}

// A new array of E in a fresh engine Array from a plain list of S. Each element passes through an
// engine variant, so S may be any type the engine bridges to E: text to names or node paths, a
// byte list to packed bytes, a list of dynamic values to an untyped array, a resource-id kind to
// plain resource ids, an enumeration to integers.
template <typename E, typename S>
Contains<E> ArrayFromSlice(std::span<const S> slice) {
    Handed<ArrayProxy<E>> handed = NewArrayProxy<E>();
    Contains<E> array = Through<E>(handed.storage, handed.state);
    array.Resize(static_cast<std::int64_t>(slice.size()));
    for (std::size_t i = 0; i < slice.size(); ++i) {
        const convert::Owned variant = engine::VariantOf(SourceElement(slice[i]));
        array.SetIndex(static_cast<std::int64_t>(i),
                       FromElement<E>(engine::ValueOf(variant.raw(), !std::is_same_v<E, gd::Any>)));
    }
    return array;
}

// A new untyped array in a fresh engine Array holding the elements as dynamic values.
template <typename T>
Contains<gd::Any> EngineArrayFromSlice(std::span<const T> slice) {
    Handed<ArrayProxy<gd::Any>> handed = NewArrayProxy<gd::Any>();
    Contains<gd::Any> array = Through<gd::Any>(handed.storage, handed.state);
    array.Resize(static_cast<std::int64_t>(slice.size()));
    for (std::size_t i = 0; i < slice.size(); ++i) {
        array.SetIndex(static_cast<std::int64_t>(i), ToElement(slice[i]));
    }
    return array;
}

// Puts `value` (which the caller hands over) into an engine result slot that holds an Array the
// engine constructed, destroying that one.
inline void UnsafeReplaceArray(void* frame, gdx::Array value) noexcept {
    engine::Destroy(gd::Type::Array, frame);
    *static_cast<gdx::Array*>(frame) = value;
}

// The elements of an engine Array as a plain list of T, read at the length it had at the start:
// an Array that shrinks meanwhile leaves zero values at the end, one that grows is read no further.
template <typename T>
std::vector<T> ArrayAs(const Held<gd::Type::Array>& array) {
    gdx::Array raw{array.Raw()[0]};
    const std::int64_t length = engine::Size(gd::Type::Array, &raw);
    std::vector<T> result(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i) {
        raw = gdx::Array{array.Raw()[0]};
        if (i >= engine::Size(gd::Type::Array, &raw)) {
            break;
        }
        result[static_cast<std::size_t>(i)] =
            FromElement<T>(engine::ArrayElement(raw, i, !std::is_same_v<T, gd::Any>));
    }
    return result;
}

} // namespace gd::Array
