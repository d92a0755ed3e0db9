// The part-picture cache's paths, folders and reads.
#include "pkg/inventory/grid/cache.h"

#include "classdb/DirAccess/DirAccess.h"
#include "classdb/FileAccess/FileAccess.h"
#include "classdb/Image/Image.h"
#include "variant/owned.h"

namespace pkg::inventory::grid {

std::string PartPicturePath(std::string_view model) {
    std::string path(kPreviewsRoot);
    path += '/';
    path += model;
    path += ".png";
    return path;
}

std::string PartScenePath(std::string_view model) {
    std::string path("res://assets/models/towers/parts/");
    path += model;
    path += ".tscn";
    return path;
}

void MakePartFolders() {
    // make_dir_absolute creates just the last folder of a path, so the root has to exist before
    // the folders below it.
    for (const std::string_view folder : kPartFolders) {
        (void)gd::DirAccess::make_dir_absolute(folder);
    }
}

bool FileExists(std::string_view path) {
    return gd::FileAccess::file_exists(path);
}

gd::ImageTexture LoadPicture(std::string_view path) {
    const gd::Image image = gd::Image::load_from_file(path);
    if (image.is_null()) {
        return {};
    }
    return gd::ImageTexture::create_from_image(image);
}

} // namespace pkg::inventory::grid
