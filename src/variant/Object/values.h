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

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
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

    static gd::Fields<PropertyInfo> describe();
};

namespace detail {
// Each takes over the variant and destroys it after the call.
void SetProperty(const gdreference::Object& object, std::string_view property,
                 const convert::Raw& value);
void SetMeta(const gdreference::Object& object, std::string_view property,
             const convert::Raw& value);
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
    const convert::Owned raw = convert::Traits<T>::Put(value);
    detail::SetProperty(reference, property, raw.raw());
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
    const convert::Owned raw = convert::Traits<T>::Put(value);
    detail::SetMeta(reference, property, raw.raw());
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

// Calls `method` on the object by name through a variant of it, as the engine's own callers
// reach a game class whose wrapper the caller does not know: each argument crosses as a variant
// made by its type's own rule. The engine's refusal comes back as its error; the values made for
// the call and its result are released with the frame.
template <typename V, convert::Convertible... Arguments>
requires(ObjectAny<std::remove_pointer_t<V>>) Result<void> CallByName(
    const V& object, std::string_view method, const Arguments&... arguments) {
    const internal::Variant self = convert::NewVariant(object);
    const std::array<internal::Variant, sizeof...(Arguments)> values{
        convert::NewVariant(arguments)...};
    return self.Call(method, values).second;
}

namespace detail {
gd::convert::Owned CallThroughVariants(const internal::MethodEntry& entry, const ObjectBase& self,
                                       std::span<const convert::Raw> arguments);
} // namespace detail

// Calls the engine method `method` of W on `self` through variants, the arguments borrowed: the
// way into methods that take any number of trailing values. The call is made at once, without
// first flushing the calls still buffered. The result is owned by the caller; a call the engine
// rejects gives Nil. A null `self` aborts with the invalid-reference report, a method W's table
// lacks aborts naming it, and one not linked to the engine aborts as every unlinked call does.
template <EngineClass W>
gd::convert::Owned CallThroughVariants(const W& self, std::string_view method,
                                       std::span<const convert::Raw> arguments) {
    const internal::MethodEntry* entry = internal::EntryIn(W::methods, method);
    if (entry == nullptr) {
        Fail("no engine method " + std::string(method) + " in the wrapper table");
    }
    return detail::CallThroughVariants(*entry, self, arguments);
}

// The same with variants the caller owns, lent for the call.
template <EngineClass W>
gd::convert::Owned CallThroughVariants(const W& self, std::string_view method,
                                       std::span<const convert::Owned> arguments) {
    std::vector<convert::Raw> lent;
    lent.reserve(arguments.size());
    for (const convert::Owned& argument : arguments) {
        lent.push_back(argument.raw());
    }
    return CallThroughVariants(self, method, std::span<const convert::Raw>(lent));
}

} // namespace gd::object
