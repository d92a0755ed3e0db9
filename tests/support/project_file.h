// The game's project file copied into a test's own project folder without its main scene and
// main loop.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace support {

// Tests that build their own tree name no scene, and the engine runs the project's main scene
// whenever none is named: the copy leaves that setting out, so the main menu (and the scene file
// such a copy usually lacks) stays out of the test. The main loop the project names is the
// binding's own class, which a test registering only some of the game's classes does not have;
// the test's tree is the engine's own scene tree.
inline void CopyProjectFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("run/main_scene=") && !line.starts_with("run/main_loop_type=")) {
            out << line << '\n';
        }
    }
}

} // namespace support
