// Typed and untyped arrays at the wrapper seam: a taken array is handed to the engine's Array, a
// returned one arrives as a list of the library's elements.
#pragma once

#include "internal/classcall.h"
#include "internal/classvalues_arrays.h"
#include "internal/convert/convert.h"
#include "internal/gdextension/report.h"
#include "variant/Array/Array.h"
#include "variant/Array/engine.h"
#include "variant/Array/objects.h"
#include "variant/Packed/Packed.h"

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

} // namespace gd::internal
