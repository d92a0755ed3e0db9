// Turning a description into the text of the generated headers.
#pragma once

#include "description.h"

#include <map>
#include <set>
#include <string>

namespace bindgen {

struct EmitOptions {
    std::string build_configuration = "float_64";
};

// Generated files by their path under the output root; the same input always gives the same map.
using FileSet = std::map<std::string, std::string>;

// The wrapper families of the selected classes (classdb/<Class>/declaration.h and
// classdb/<Class>/<Class>.h) and the shared api/ headers: raw builtin values, enums, native
// structures, builtin method tables, utility functions, the class list and an umbrella header.
FileSet Emit(const Description& description, const std::set<std::string>& selected,
             const EmitOptions& options);

} // namespace bindgen
