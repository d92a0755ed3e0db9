// A file read whole through the engine's file access, for callers that want its bytes and not a
// stream: the engine finds it in an exported game's pack as well as on disk.
#pragma once

#include "internal/base/result.h"

#include <string>
#include <string_view>

namespace gd::classdb::FileAccess {

// The whole file at `path` ("res://..." or "user://..."); the error names the path and the
// engine's reason for refusing to open it, or why the read stopped short.
gd::Result<std::string> ReadWhole(std::string_view path);

} // namespace gd::classdb::FileAccess
