// Engine paths on disk: res:// (the project folder, read-only) and user:// (the user folder),
// refusing every path that would leave them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fakeengine {

class Engine;

struct Resolved {
    std::string disk;  // the path on disk
    bool writable;     // user:// only
    std::string canon; // the engine path, normalised
};

// An engine path as a disk path. Only res:// and user:// are served, and no element may climb
// out of its folder, not even through a link; backslashes are refused so no platform reads them
// as separators.
std::optional<Resolved> resolve(const Engine& engine, std::string_view path);

// Where a file at an engine path would be written, as FileAccess.open for writing finds it: 0
// with the disk path (and the normalised engine path) filled in, 10 (no permission) for res://
// and every unresolved path, 12 (cannot open) for a folder or a missing parent folder.
std::int64_t writable_path(const Engine& engine, std::string_view path, Resolved& found);

} // namespace fakeengine
