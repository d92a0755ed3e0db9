// The project file (project.godot): settings read by section and key.
#pragma once

#include <string>

namespace fakeengine {

// The value of `key` in `[section]` of DIR/project.godot, quotes removed; empty when absent.
std::string project_setting(const std::string& project_dir, const std::string& section,
                            const std::string& key);

} // namespace fakeengine
