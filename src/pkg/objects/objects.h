// Helpers the screens share: finding a button, connecting to its press, and a tower's cached
// picture.
#pragma once

#include "classdb/Button/Button.h"
#include "classdb/ImageTexture/ImageTexture.h"
#include "classdb/Node/Node.h"
#include "internal/base/result.h"
#include "pkg/ids/ids.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/nodes.h"

#include <functional>
#include <string_view>

namespace pkg::objects {

// The Button at `name` under `ui` (a relative path or "%UniqueName"). Errors: "GetNodeOrNull
// buttonNode is nil" without a node there, "AS Button is not ok" for a node of another class.
gd::Result<gd::Button> GetButton(const gd::Node& ui, std::string_view name);

// Connects `function` to the button's "pressed" signal; GetButton's error, connecting nothing,
// when there is no such button. Each call adds one more connection.
gd::Result<void> ButtonOnPressed(const gd::Node& ui, std::string_view name,
                                 std::function<void()> function);

// A new texture of "user://previews/towers/<id>.png", or the null texture when the picture is
// missing or unreadable. An id that is not a valid id is logged through `log` and never becomes
// part of a path.
gd::ImageTexture GetTowerPreview(const ids::TowerID& towerID, logger::Logger& log);

} // namespace pkg::objects
