// Capturing a tower stage and the tower picture folders.
#include "pkg/inventory/tower/stage.h"

#include "classdb/DirAccess/DirAccess.h"
#include "classdb/Image/Image.h"
#include "classdb/ViewportTexture/ViewportTexture.h"
#include "variant/owned.h"

namespace pkg::inventory::tower {

gd::Image CaptureStage(const TowerViewport& stage) {
    const gd::SubViewport& viewport = stage.SubViewport;
    if (viewport.is_null()) {
        return {};
    }
    // A missing viewport and a missing texture both end as the null image, so callers need a
    // single check.
    const gd::ViewportTexture texture = viewport.get_texture();
    return texture.is_null() ? gd::Image{} : texture.get_image();
}

void MakeTowerFolders() {
    // The parent comes first because make_dir_absolute creates only the last folder of a path.
    // Once the folders exist it returns an error, which is expected.
    for (const std::string_view folder : {"user://previews", "user://previews/towers"}) {
        (void)gd::DirAccess::make_dir_absolute(folder);
    }
}

} // namespace pkg::inventory::tower
