// The engine variant the library owns, under the name game code uses, and the few plain values
// made as one for the engine calls that still go through variants (group calls, class tests by
// name, a property answered to the engine).
#pragma once

#include "internal/convert/convert.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace gd {

// Destroyed with its holder; `release` hands it on, `raw` lends it for a call.
using OwnedVariant = convert::Owned;

// Numbers, truth values and text as the engine's Int, Float, Bool and String.
OwnedVariant OwnedOf(bool value);
OwnedVariant OwnedOf(std::int64_t value);
OwnedVariant OwnedOf(int value);
OwnedVariant OwnedOf(double value);
OwnedVariant OwnedOf(float value);
OwnedVariant OwnedOf(std::string_view text);
OwnedVariant OwnedOf(const char* text);
OwnedVariant OwnedOf(const std::string& text);
// Text as an engine StringName.
OwnedVariant OwnedName(std::string_view text);

// A type the conversions know: what crosses to the engine as one variant.
template <typename T>
concept Convertible = convert::Convertible<T>;

// Any value the conversions know, by its type's own rule (engine objects, records, lists), as
// the engine variant a property answered to the engine hands over.
template <convert::Convertible T>
OwnedVariant OwnedValue(const T& value) {
    return convert::Traits<T>::Put(value);
}
// The variant read back as T by the same rule; what does not fit is an error, not a guess.
template <convert::Convertible T>
Result<T> ReadOwned(const OwnedVariant& value) {
    return convert::Traits<T>::Take(value.raw());
}
// The engine type the variant holds, and the engine's text form of it.
gd::Type OwnedType(const OwnedVariant& value);
std::string OwnedText(const OwnedVariant& value);

} // namespace gd
