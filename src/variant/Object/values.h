// Operations on any engine object that carry library values: properties and meta data by name,
// and signal connections to library functions.
#pragma once

#include "internal/convert/convert.h"
#include "variant/Callable/Callable.h"
#include "variant/Error/Error.h"
#include "variant/Object/Object.h"
#include "variant/Signal/Signal.h"
#include "variant/any.h"
#include "variant/record.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace gd::object {

// One property as the engine lists it; Type is the engine's variant type number of its value.
struct PropertyInfo {
    std::string ClassName;
    std::string Name;
    std::int64_t Hint = 0;
    std::string HintString;
    std::int64_t Type = 0;
    std::int64_t Usage = 0;

    static gd::Fields<PropertyInfo> describe() {
        return gd::Fields<PropertyInfo>()
            .Add("ClassName", &PropertyInfo::ClassName, "class_name")
            .Add("Name", &PropertyInfo::Name, "name")
            .Add("Hint", &PropertyInfo::Hint, "hint")
            .Add("HintString", &PropertyInfo::HintString, "hint_string")
            .Add("Type", &PropertyInfo::Type, "type")
            .Add("Usage", &PropertyInfo::Usage, "usage");
    }
};

namespace detail {
// Each takes over the variant and destroys it after the call.
void SetProperty(const gdreference::Object& object, std::string_view property, convert::Raw& value);
void SetMeta(const gdreference::Object& object, std::string_view property, convert::Raw& value);
gd::Any GetProperty(const gdreference::Object& object, std::string_view property);
gd::Any GetMeta(const gdreference::Object& object, std::string_view property);
std::vector<PropertyInfo> PropertyList(const gdreference::Object& object);
} // namespace detail

// A property of any object by name; a game value may create its engine object here. A
// property the object lacks is ignored by the engine.
template <typename V, convert::Convertible T>
requires(ObjectAny<std::remove_pointer_t<V>>) void Set(const V& object, std::string_view property,
                                                       const T& value) {
    const gdreference::Object reference = gd::detail::ReferenceOf(object);
    convert::Raw raw = convert::Traits<T>::Put(value);
    detail::SetProperty(reference, property, raw);
}

template <typename V>
requires(ObjectAny<std::remove_pointer_t<V>>) gd::Any
    Get(const V& object, std::string_view property) {
    return detail::GetProperty(gd::detail::ReferenceOf(object), property);
}

// The object's properties in the engine's order; an entry that cannot be read aborts with the
// conversion's reason.
template <typename V>
requires(ObjectAny<std::remove_pointer_t<V>>) std::vector<PropertyInfo> GetPropertyList(
    const V& object) {
    return detail::PropertyList(gd::detail::ReferenceOf(object));
}

// Meta data by name; values cross as engine variants and come back as plain library values.
template <typename V, convert::Convertible T>
requires(ObjectAny<std::remove_pointer_t<V>>) void SetMeta(const V& object,
                                                           std::string_view property,
                                                           const T& value) {
    const gdreference::Object reference = gd::detail::ReferenceOf(object);
    convert::Raw raw = convert::Traits<T>::Put(value);
    detail::SetMeta(reference, property, raw);
}

template <typename V>
requires(ObjectAny<std::remove_pointer_t<V>>) gd::Any
    GetMeta(const V& object, std::string_view property) {
    return detail::GetMeta(gd::detail::ReferenceOf(object), property);
}

// Connects a library function to a signal of the object, the flags ORed together; the
// engine's refusal comes back as its error code, nothing for success.
std::optional<gd::ErrorCode::Code> Connect(const ObjectBase& object, std::string_view signal,
                                           const gd::Callable::Function& callable,
                                           std::initializer_list<std::int64_t> flags = {});
bool IsConnected(const ObjectBase& object, std::string_view signal,
                 const gd::Callable::Function& callable);

// The object's signal of that name as a library signal value over a new engine Signal, which
// connects, emits and lists in the engine; Nil when the engine gives no signal.
gd::Signal::Any Signal(const ObjectBase& object, std::string_view name);

} // namespace gd::object
