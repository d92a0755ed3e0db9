// The editor record of a registered class: its preloaded record completed with what it declares.
#pragma once

#include "internal/gdclass/description.h"
#include "internal/gdclass/documentation.h"
#include "internal/gdclass/tables.h"

#include <string>
#include <utility>
#include <vector>

namespace gd::gdclass {

// The preloaded documentation of the class, completed with what the class declares: the class
// text split into brief and description at its first blank line, the brief prefixed with the
// class name; each property, its description prefixed with its engine name and its type named
// as the engine names it; a method only when the record or the class documents it; every signal.
// A description the class gives a member by engine name replaces the others.
// `method_names` and `signal_names` are the engine names the registrar gave, by position.
docgen::Class ClassDocumentation(
    const ClassDescription& description, const ClassRecord& record,
    const std::vector<std::string>& method_names,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& signal_names);

} // namespace gd::gdclass
