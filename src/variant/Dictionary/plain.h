// Dictionaries made from plain maps and described records, and read back into them, by way of the
// engine's Dictionary.
#pragma once

#include "internal/convert/convert.h"
#include "variant/Dictionary/engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace gd::Dictionary {

// An untyped dictionary holding the value's entries: a map's pairs, or a record's fields under
// their engine keys. It lives in an engine Dictionary; a value that becomes no engine value (Nil)
// gives a new, empty local dictionary.
template <typename T>
Map<gd::Any, gd::Any> DictionaryFromMap(const T& value) {
    const convert::Owned variant = convert::Traits<T>::Put(value);
    if (convert::IsNil(variant.raw())) {
        return New<gd::Any, gd::Any>();
    }
    if (convert::TypeOf(variant.raw()) != gd::Type::Dictionary) {
        Fail("could not convert " + std::string(convert::Traits<T>::name) + " to a dictionary");
    }
    const auto native = convert::ToNative<std::uint64_t>(gd::Type::Dictionary, variant.raw());
    std::shared_ptr<const DictionaryOwner> owner = DictionaryOwner::Own({native});
    const State state = owner->state();
    return Through<gd::Any, gd::Any>(
        std::make_shared<DictionaryProxy<gd::Any, gd::Any>>(std::move(owner)), state);
}

// The dictionary read into a plain map or a described record. The dictionary is handed over to
// an engine Dictionary first (a local one lives there from then on); an empty one gives the zero
// T without any conversion. A value that does not convert aborts with the conversion's reason.
template <typename T>
T DictionaryAs(const Map<gd::Any, gd::Any>& map) {
    const Held<gd::Type::Dictionary> held = InternalDictionary(map);
    gdx::Dictionary raw{held.Raw()[0]};
    if (raw.raw == 0 || gd::Array::engine::Size(gd::Type::Dictionary, &raw) == 0) {
        return T{};
    }
    const convert::Owned variant = convert::FromNative(gd::Type::Dictionary, raw.raw);
    Result<T> result = convert::Traits<T>::Take(variant.raw());
    if (!result) {
        Fail("could not convert dictionary to desired go type: Error: " +
             result.error().Describe());
    }
    return std::move(result).value();
}

} // namespace gd::Dictionary
