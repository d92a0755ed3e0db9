// Where the screens find a tower's cached picture.
#pragma once

#include "internal/base/result.h"
#include "pkg/ids/ids.h"

#include <string>

namespace pkg::objects {

// "user://previews/towers/<id>.png". The id comes from the server, so it is checked first: one
// that could change the path (separators, dots, anything but the id characters) is an error.
gd::Result<std::string> TowerPreviewPath(const ids::TowerID& towerID);

} // namespace pkg::objects
