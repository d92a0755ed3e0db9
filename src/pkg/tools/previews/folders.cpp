// Emptying the part-picture cache inside the user folder only.
#include "pkg/tools/previews/folders.h"

#include "pkg/tools/files/files.h"

#include <filesystem>
#include <system_error>

namespace pkg::tools::previews {

namespace fs = std::filesystem;

namespace {

// Empties and rebuilds the part-picture folders, and builds the numbered model paths of the parts.
// Paths arrive as UTF-8 strings, become filesystem paths for joining, and go back through Text for
// the containment check and messages. The reset runs in strict phases: refusals, then the list of
// targets, then a check of each target, and only then deletion and creation.
std::string Text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

gd::Result<void> ResetPartFolders(const std::string& user_folder, bool in_editor) {
    if (in_editor) {
        return gd::Error("previews: the picture folders are not reset inside the editor");
    }
    // A relative folder would resolve against the process's working directory, and the deletion
    // below would follow it there.
    if (user_folder.empty() || !fs::path(fs::u8path(user_folder)).is_absolute()) {
        return gd::Error("previews: the user folder \"" + user_folder + "\" is not absolute");
    }
    const fs::path previews = fs::u8path(user_folder) / "previews";
    std::vector<fs::path> targets;
    for (const std::string_view folder : kPartFolders) {
        targets.push_back(previews / fs::u8path(std::string(folder)));
    }
    // Checked all first, so a refusal leaves every folder as it was.
    for (const fs::path& target : targets) {
        if (!files::IsInside(Text(target), user_folder)) {
            return gd::Error("previews: " + Text(target) + " is not inside the user folder");
        }
    }
    // Errors from deleting and creating are dropped, so a success result means only that nothing
    // was refused.
    std::error_code ignored;
    for (const fs::path& target : targets) {
        fs::remove_all(target, ignored);
    }
    // create_directory makes a single level, so the parent has to exist before the part folders.
    fs::create_directory(previews, ignored);
    for (const fs::path& target : targets) {
        fs::create_directory(target, ignored);
    }
    return {};
}

std::vector<std::string> PartModels(std::string_view kind) {
    std::vector<std::string> models;
    // For "head" the list runs from "heads/head1" to "heads/head10".
    for (int number = 1; number <= 10; ++number) {
        models.push_back(std::string(kind) + "s/" + std::string(kind) + std::to_string(number));
    }
    return models;
}

} // namespace pkg::tools::previews
