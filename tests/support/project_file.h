// The game's project file copied into a test's own project folder without its main scene.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace support {

// Tests that build their own tree name no scene, and the engine runs the project's main scene
// whenever none is named: the copy leaves that setting out, so the main menu (and the scene file
// such a copy usually lacks) stays out of the test.
inline void CopyProjectFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("run/main_scene=")) {
            out << line << '\n';
        }
    }
}

} // namespace support
