// Whole-file reads and writes for the editor tools, which work on project files directly.
#pragma once

#include "internal/result.h"

#include <string>
#include <string_view>

namespace pkg::tools::files {

// The whole file; the error names the path and the system's reason.
gd::Result<std::string> ReadFile(const std::string& path);

// Writes `text` beside `path` under a temporary name, flushes it to the disk and renames it over
// `path`, so a crash leaves the old file or the new one, never a part. The file gets the
// permissions `mode` on POSIX systems (0644 unless told); on Windows a mode without group and
// other bits makes it the user's alone. The temporary file is removed again on any failure; on
// Windows the rename replaces an existing file as well.
gd::Result<void> WriteFileAtomically(const std::string& path, std::string_view text,
                                     unsigned mode = 0644);

// Whether `path` lies strictly inside `folder`, both made absolute and normal first, following
// links that exist; lexical ".." climbs and links out of the folder answer false.
bool IsInside(const std::string& path, const std::string& folder);

} // namespace pkg::tools::files
