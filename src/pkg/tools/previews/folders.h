// The part-picture cache folders the preview generator empties, and the parts it shows.
#pragma once

#include "internal/base/result.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace pkg::tools::previews {

// The folders under "user://previews" that hold part pictures; the tower pictures beside them
// are never touched.
inline constexpr std::array<std::string_view, 3> kPartFolders = {"heads", "holders", "bases"};

// Deletes each part folder with its contents and makes the folders again ("previews" first),
// all under `user_folder`, the absolute path of "user://". Refused, touching nothing, when any
// target does not lie inside the user folder (a link or a strange user folder), or when
// `in_editor` is true: the editor opens the scene to edit it, not to throw pictures away.
gd::Result<void> ResetPartFolders(const std::string& user_folder, bool in_editor);

// The model paths of the parts the generator shows: "<kind>s/<kind><n>" for n from 1 to 10.
std::vector<std::string> PartModels(std::string_view kind);

} // namespace pkg::tools::previews
