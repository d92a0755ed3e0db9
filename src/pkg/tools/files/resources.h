// Whole-file reads of project resources through the engine's file access, which finds them in an
// exported game's pack as well as in the project folder.
#pragma once

#include "internal/base/result.h"

#include <string>
#include <string_view>

namespace pkg::tools::files {

// The whole file at `path` ("res://..."); the error names the path and the engine's reason.
gd::Result<std::string> ReadResource(std::string_view path);

} // namespace pkg::tools::files
