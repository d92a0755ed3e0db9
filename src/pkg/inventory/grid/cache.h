// The part-picture cache under "user://previews": its folders, the picture of a part model, and
// reading a cached picture back as a texture.
#pragma once

#include "classdb/ImageTexture/ImageTexture.h"

#include <array>
#include <string>
#include <string_view>

namespace pkg::inventory::grid {

inline constexpr std::string_view kPreviewsRoot = "user://previews";
// The root first, then the part kinds' folders.
inline constexpr std::array<std::string_view, 4> kPartFolders = {
    "user://previews", "user://previews/heads", "user://previews/holders", "user://previews/bases"};

// "user://previews/<model>.png"; the model must have passed items::ValidateModel.
std::string PartPicturePath(std::string_view model);
// "res://assets/models/towers/parts/<model>.tscn"; the same condition.
std::string PartScenePath(std::string_view model);

// DirAccess.make_dir_absolute of each part folder in order; results ignored (most exist).
void MakePartFolders();
bool FileExists(std::string_view path);
// The picture at `path` as a new texture; the null texture when it does not load.
gd::ImageTexture LoadPicture(std::string_view path);

} // namespace pkg::inventory::grid
