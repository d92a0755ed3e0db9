// Library containers to and from engine variants: a container crossing to the engine is handed
// over to engine storage (the caller's container shares it from then on), and one read from a
// variant shares the engine's value instead of copying its elements.
#pragma once

#include "internal/convert/convert.h"
#include "variant/Array/engine.h"
#include "variant/Dictionary/engine.h"
#include "variant/Packed/engine.h"

#include <string_view>

namespace gd::convert {

namespace detail {

// A new variant of the engine value a hand-over gave (the variant holds its own reference).
template <gd::Type Kind>
Owned VariantOver(const gd::Array::Held<Kind>& held) {
    const auto raw = held.Raw();
    if constexpr (std::tuple_size_v<decltype(raw)> == 1) {
        return FromNative(Kind, raw[0]);
    } else {
        return FromNative(Kind, gd::Packed::engine::RawOf(raw));
    }
}

// The native value inside a variant of `kind`, borrowed from it.
template <typename N>
N NativeIn(gd::Type kind, const Raw& raw) {
    Raw view = raw;
    return *static_cast<const N*>(Inside(kind, view));
}

// Nil reads as the empty container; another engine type as the conversion error.
template <typename C>
std::optional<Result<C>> Refused(const Raw& raw, gd::Type kind, std::string_view name) {
    if (IsNil(raw)) {
        return Result<C>(C{});
    }
    if (TypeOf(raw) != kind) {
        return Result<C>(CannotConvert(raw, name));
    }
    return std::nullopt;
}

} // namespace detail

template <typename T>
requires Convertible<T>
struct Traits<gd::Array::Contains<T>> {
    static constexpr gd::Type type = gd::Type::Array;
    static constexpr std::string_view name = "Array.Contains";
    static Owned Put(const gd::Array::Contains<T>& value) {
        return detail::VariantOver(gd::Array::InternalArray(value));
    }
    static Result<gd::Array::Contains<T>> Take(const Raw& raw) {
        if (auto refused = detail::Refused<gd::Array::Contains<T>>(raw, type, name)) {
            return std::move(*refused);
        }
        return gd::Array::ArrayFromEngine<T>(detail::NativeIn<gdx::Array>(type, raw));
    }
};

template <typename K, typename V>
requires(Convertible<K>&& Convertible<V>) struct Traits<gd::Dictionary::Map<K, V>> {
    static constexpr gd::Type type = gd::Type::Dictionary;
    static constexpr std::string_view name = "Dictionary.Map";
    static Owned Put(const gd::Dictionary::Map<K, V>& value) {
        return detail::VariantOver(gd::Dictionary::InternalDictionary(value));
    }
    static Result<gd::Dictionary::Map<K, V>> Take(const Raw& raw) {
        if (auto refused = detail::Refused<gd::Dictionary::Map<K, V>>(raw, type, name)) {
            return std::move(*refused);
        }
        return gd::Dictionary::DictionaryFromEngine<K, V>(
            detail::NativeIn<gdx::Dictionary>(type, raw));
    }
};

// A packed array of bytes is a PackedByteArray whichever of the two byte types holds it.
template <gd::Packed::Element E>
struct Traits<gd::Packed::Array<E>> {
    static constexpr gd::Type type = gd::Packed::kPackedType<E>;
    static constexpr std::string_view name = "Packed.Array";
    static Owned Put(const gd::Packed::Array<E>& value) {
        return detail::VariantOver(gd::Packed::InternalPacked(value));
    }
    static Result<gd::Packed::Array<E>> Take(const Raw& raw) {
        if (auto refused = detail::Refused<gd::Packed::Array<E>>(raw, type, name)) {
            return std::move(*refused);
        }
        return gd::Packed::PackedFromEngine<E>(detail::NativeIn<gdx::PackedArray>(type, raw));
    }
};

template <>
struct Traits<gd::Packed::Bytes> {
    static constexpr gd::Type type = gd::Type::PackedByteArray;
    static constexpr std::string_view name = "Packed.Bytes";
    static Owned Put(const gd::Packed::Bytes& value) {
        return detail::VariantOver(gd::Packed::InternalPacked(value));
    }
    static Result<gd::Packed::Bytes> Take(const Raw& raw) {
        if (auto refused = detail::Refused<gd::Packed::Bytes>(raw, type, name)) {
            return std::move(*refused);
        }
        return gd::Packed::BytesFromEngine(detail::NativeIn<gdx::PackedArray>(type, raw));
    }
};

template <>
struct Traits<gd::Packed::Strings> {
    static constexpr gd::Type type = gd::Type::PackedStringArray;
    static constexpr std::string_view name = "Packed.Strings";
    static Owned Put(const gd::Packed::Strings& value) {
        return detail::VariantOver(gd::Packed::InternalPackedStrings(value));
    }
    static Result<gd::Packed::Strings> Take(const Raw& raw) {
        if (auto refused = detail::Refused<gd::Packed::Strings>(raw, type, name)) {
            return std::move(*refused);
        }
        return gd::Packed::StringsFromEngine(detail::NativeIn<gdx::PackedArray>(type, raw));
    }
};

} // namespace gd::convert
