// Whole-file reads and crash-safe writes for the editor tools, which work on project files
// directly, and for the settings file.
#pragma once

#include "internal/base/result.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pkg::tools::files {

// The whole file; the error names the path and the system's reason. Only a regular file is
// read: a folder, a pipe or a device is refused before anything waits on it. A failure while
// reading is an error like any other, never an exception.
gd::Result<std::string> ReadFile(const std::string& path);
// The same, refusing a file that holds more than `limit` bytes, whatever size the system gives
// for it (files of the process folder say 0): no more than `limit` + 1 bytes are read.
gd::Result<std::string> ReadFile(const std::string& path, std::size_t limit);

// Writes `text` beside `path` under a temporary name, flushes it to the disk and renames it over
// `path`, so a crash leaves the old file or the new one, never a part. The file gets the
// permissions `mode` on POSIX systems (0644 unless told); on Windows a mode without group and
// other bits makes it the user's alone. The temporary file is removed again on any failure; on
// Windows the rename replaces an existing file as well.
gd::Result<void> WriteFileAtomically(const std::string& path, std::string_view text,
                                     unsigned mode = 0644);

// The temporaries a WriteFileAtomically of `path` leaves when its process is killed between the
// write and the rename: regular files in path's folder named path's file name, ".tmp" and a
// process id. One is stale when that process is this one, no longer runs, or wrote it longer
// ago than any write takes (ids are reused). Links, folders and names of any other form are
// left alone, and nothing outside the folder is looked at. Call it while this process writes
// no `path`.
struct Leftovers {
    std::vector<std::string> removed;
    // "remove PATH: reason" for each stale temporary that could not be removed.
    std::vector<std::string> failures;
};
Leftovers RemoveStaleTemporaries(const std::string& path);

// Whether `path` lies strictly inside `folder`, both made absolute and normal first, following
// links that exist; lexical ".." climbs and links out of the folder answer false.
bool IsInside(const std::string& path, const std::string& folder);

} // namespace pkg::tools::files
