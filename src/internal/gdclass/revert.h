// The revert value a class declares for a property, read from its text.
#pragma once

#include "internal/convert/convert.h"
#include "internal/gdclass/description.h"

#include <optional>
#include <string_view>

namespace gd::gdclass {

// A new engine value of the revert text read as one value of the property's type: a number, a
// boolean or one word of text; the empty text gives the type's zero value. Nothing when the text
// does not read.
std::optional<convert::Owned> ParseRevert(std::string_view text,
                                          const PropertyDescription& property);

} // namespace gd::gdclass
