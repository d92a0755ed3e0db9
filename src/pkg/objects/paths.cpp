// Paths of cached pictures, built only from checked ids.
#include "pkg/objects/paths.h"

namespace pkg::objects {

gd::Result<std::string> TowerPreviewPath(const ids::TowerID& towerID) {
    GD_TRY(ids::ValidateID(towerID));
    return "user://previews/towers/" + towerID + ".png";
}

} // namespace pkg::objects
