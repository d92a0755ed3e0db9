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

} // namespace fakeengine
