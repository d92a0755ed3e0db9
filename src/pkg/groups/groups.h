// The name of an engine node group, through which game nodes call each other.
#pragma once

#include <string>

namespace pkg::groups {

// Lower-case words joined by underscores ("go_hud", "previews_parts"); the names belong to
// the classes that join and call the groups.
using GoGroup = std::string;

} // namespace pkg::groups
