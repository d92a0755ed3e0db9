// Reading single settings out of project.godot.
#include "core/project.h"

#include <filesystem>
#include <fstream>

namespace fakeengine {

// Looks up one setting by reading project.godot line by line on each call, so nothing is kept
// between calls. A [section] line switches the current section, and the first line that begins
// with the key and an equals sign inside the wanted section wins. An empty project_dir or a
// missing file also gives an empty string.
std::string project_setting(const std::string& project_dir, const std::string& section,
                            const std::string& key) {
    if (project_dir.empty()) {
        return {};
    }
    std::ifstream file(std::filesystem::path(project_dir) / "project.godot");
    std::string line;
    std::string current;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.starts_with("[") && line.ends_with("]")) {
            current = line.substr(1, line.size() - 2);
            continue;
        }
        if (current != section || !line.starts_with(key + "=")) {
            continue;
        }
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

} // namespace fakeengine
