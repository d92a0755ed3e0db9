// Containers at the wrapper seam: a taken array, dictionary or packed array is handed to the
// engine value that holds it, a returned one arrives as the library's value over the engine's.
#pragma once

#include "internal/classcall.h"
#include "internal/classvalues_arrays.h"
#include "internal/convert/convert.h"
#include "internal/gdextension/report.h"
#include "variant/Array/Array.h"
#include "variant/Array/engine.h"
#include "variant/Array/objects.h"
#include "variant/Dictionary/engine.h"
#include "variant/Packed/Packed.h"
#include "variant/Packed/engine.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace gd::internal {

// A taken array travels as the engine Array that holds its elements from now on: its own when
// it already lives in one, else a fresh one the elements are copied into, which the caller's
// array then reads and writes (so an engine method that fills an array argument is seen). The
// Array is engine memory, so a call taking it is made at once rather than buffered.
template <typename T>
struct Encoded<Array::Contains<T>> {
    Array::Held<gd::Type::Array> held;
    gdextension::Array value;
    explicit Encoded(const Array::Contains<T>& array)
        : held(Array::InternalArray(array)), value{held.Raw()[0]} {}
    const void* address() const noexcept { return &value; }
};

namespace arrays {

// An element of a returned array of R's objects. The engine's typed array should hold only R's
// class; an object of another class is reported and read as the null reference rather than
// taken as an R, and a freed one is null as in every array of references.
template <typename R>
Array::ObjectElement<R> ReturnedObject(const gd::Any& element, std::string_view method) {
    // The element arrives as the reference type of the object's own class (a CharacterBody3D
    // in an array of Node3D), so the reference is read from whichever wrapper holds it.
    const AnyDescriptor* tag = element.Tag();
    if (tag == nullptr || tag->reference == nullptr) {
        return {};
    }
    gdreference::Object object;
    tag->reference(element, object);
    if (object.IsZero() || gdreference::GetObject(object) == nullptr) {
        return {};
    }
    R reference;
    if (!reference.SetObject(object)) {
        const std::string message = std::string(method) + ": the engine returned an element of " +
                                    convert::ClassOf(gdreference::GetObject(object)) +
                                    " in an array of " + std::string(R::class_name);
        gdextension::ReportError(message, method, __FILE__, __LINE__);
        return {};
    }
    return Array::ObjectElement<R>(reference);
}

// The elements of an engine Array the caller now owns, each read once as T.
template <typename T>
std::vector<T> ReturnedElements(const Array::Held<gd::Type::Array>& held, std::string_view method) {
    if constexpr (Array::detail::kIsObjectElement<T>) {
        using Reference = typename T::Reference;
        const std::vector<gd::Any> untyped = Array::ArrayAs<gd::Any>(held);
        std::vector<T> elements;
        elements.reserve(untyped.size());
        for (const gd::Any& element : untyped) {
            elements.push_back(ReturnedObject<Reference>(element, method));
        }
        return elements;
    } else {
        return Array::ArrayAs<T>(held);
    }
}

} // namespace arrays

// A returned array is an engine Array the caller owns; its elements arrive as a new array of
// the library's values, and the engine's Array is released once they are read.
template <typename T, Take ownership>
struct ResultSlot<Array::Contains<T>, ownership> {
    gdextension::Array value{};
    void* address() noexcept { return &value; }
    Array::Contains<T> take() {
        if (value.raw == 0) {
            return {};
        }
        const auto owner = Array::ArrayOwner::Own({value.raw});
        value = {};
        const Array::Held<gd::Type::Array> held{owner->handle(), owner};
        return Array::New<T>(arrays::ReturnedElements<T>(held, "engine array result"));
    }
};

// A taken dictionary travels as the engine Dictionary that holds its pairs from now on (a local
// one is copied in and then forwards to it, so pairs the engine adds are seen).
template <typename K, typename V>
struct Encoded<Dictionary::Map<K, V>> {
    Array::Held<gd::Type::Dictionary> held;
    gdextension::Dictionary value;
    explicit Encoded(const Dictionary::Map<K, V>& map)
        : held(Dictionary::InternalDictionary(map)), value{held.Raw()[0]} {}
    const void* address() const noexcept { return &value; }
};

// A returned Dictionary is the caller's: the dictionary value keeps it, read through the engine.
template <typename K, typename V, Take ownership>
struct ResultSlot<Dictionary::Map<K, V>, ownership> {
    gdextension::Dictionary value{};
    void* address() noexcept { return &value; }
    Dictionary::Map<K, V> take() {
        if (value.raw == 0) {
            return {};
        }
        auto owner = Dictionary::DictionaryOwner::Own({value.raw});
        value = {};
        const State state = owner->state();
        return Dictionary::Through<K, V>(
            std::make_shared<Dictionary::DictionaryProxy<K, V>>(std::move(owner)), state);
    }
};

namespace packed {

template <gd::Type Kind>
gdextension::PackedArray RawOf(const Array::Held<Kind>& held) {
    const auto words = held.Raw();
    return gdextension::PackedArray{{words[0], words[1]}};
}

// The engine packed array of a result, now owned by a handle of its own.
template <gd::Type Kind>
std::shared_ptr<const Packed::PackedOwner<Kind>> Own(gdextension::PackedArray& raw) {
    auto owner = Packed::PackedOwner<Kind>::Own({raw.raw[0], raw.raw[1]});
    raw = {};
    return owner;
}

} // namespace packed

// Packed arrays travel as the engine packed array that holds their elements from now on.
template <Packed::Element T>
struct Encoded<Packed::Array<T>> {
    Array::Held<Packed::kPackedType<T>> held;
    gdextension::PackedArray value;
    explicit Encoded(const Packed::Array<T>& array)
        : held(Packed::InternalPacked(array)), value(packed::RawOf(held)) {}
    const void* address() const noexcept { return &value; }
};
template <>
struct Encoded<Packed::Bytes> {
    Array::Held<gd::Type::PackedByteArray> held;
    gdextension::PackedArray value;
    explicit Encoded(const Packed::Bytes& bytes)
        : held(Packed::InternalPacked(bytes)), value(packed::RawOf(held)) {}
    const void* address() const noexcept { return &value; }
};
template <>
struct Encoded<Packed::Strings> {
    Array::Held<gd::Type::PackedStringArray> held;
    gdextension::PackedArray value;
    explicit Encoded(const Packed::Strings& strings)
        : held(Packed::InternalPackedStrings(strings)), value(packed::RawOf(held)) {}
    const void* address() const noexcept { return &value; }
};

// A returned packed array is the caller's: the packed value keeps it, read through the engine.
template <Packed::Element T, Take ownership>
struct ResultSlot<Packed::Array<T>, ownership> {
    gdextension::PackedArray value{};
    void* address() noexcept { return &value; }
    Packed::Array<T> take() {
        auto owner = packed::Own<Packed::kPackedType<T>>(value);
        const State state = owner->state();
        return Packed::Array<T>(Array::Through<T>(
            std::make_shared<Packed::PackedProxy<T>>(std::move(owner)), state));
    }
};
template <Take ownership>
struct ResultSlot<Packed::Bytes, ownership> {
    ResultSlot<Packed::Array<std::uint8_t>, ownership> bytes;
    void* address() noexcept { return bytes.address(); }
    Packed::Bytes take() { return Packed::Bytes(bytes.take()); }
};
template <Take ownership>
struct ResultSlot<Packed::Strings, ownership> {
    gdextension::PackedArray value{};
    void* address() noexcept { return &value; }
    Packed::Strings take() {
        auto owner = packed::Own<gd::Type::PackedStringArray>(value);
        const State state = owner->state();
        return Packed::Strings(Array::Through<String::Unicode>(
            std::make_shared<Packed::PackedStringsProxy>(std::move(owner)), state));
    }
};

} // namespace gd::internal
