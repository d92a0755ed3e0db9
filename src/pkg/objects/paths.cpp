// Paths of cached pictures, built only from checked ids.
#include "pkg/objects/paths.h"

namespace pkg::objects {

gd::Result<std::string> TowerPreviewPath(const ids::TowerID& towerID) {
    if (gd::Result<void> valid = ids::ValidateID(towerID); !valid) {
        return valid.error();
    }
    return "user://previews/towers/" + towerID + ".png";
}

} // namespace pkg::objects
