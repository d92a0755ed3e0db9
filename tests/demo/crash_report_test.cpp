// A fault while the ring of buffered calls is flushed, with the built library on the game's own
// scene: the crash report names the game function that made the running call and its line. The
// engine runs the project as it ships, with the main loop its project file names.
#include "support/command_run.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The line of a source file, counted from 1; empty past its end.
std::string LineOf(const fs::path& file, unsigned number) {
    std::ifstream in(file);
    std::string line;
    for (unsigned at = 1; at <= number && std::getline(in, line); ++at) {
        if (at == number) {
            return line;
        }
    }
    return {};
}

struct Fault {
    const char* scene;
    const char* method;  // the engine method that faults, as the stand-in names it
    const char* written; // how game code writes its call
};

class CrashReport : public ::testing::TestWithParam<Fault> {};

TEST_P(CrashReport, NamesTheGameFunctionAndLineOfTheRunningBufferedCall) {
    const Fault& fault = GetParam();
    const fs::path project = fs::path(GD_SOURCE_DIR) / "game";
    const fs::path user = fs::temp_directory_path() /
                          ("crash-report-" + std::to_string(::getpid()) + "-" + fault.method);
    fs::remove_all(user);
    fs::create_directories(user);
    const support::CommandRun run = support::RunCommand(
        std::string("'") + GD_FAKEENGINE_PATH + "' --headless --path '" + project.string() +
        "' --extension '" + (project / "towerclient.gdextension").string() + "' --library '" +
        GD_LIBRARY_PATH + "' --user-dir '" + user.string() +
        "' --frames 30 --crash-in " + fault.method + " " + fault.scene);
    fs::remove_all(user);
    EXPECT_NE(run.status, 0) << run.output;
    ASSERT_NE(run.output.find(std::string("fakeengine: crashed in ") + fault.method),
              std::string::npos)
        << run.output;

    const std::regex report(
        R"(crash in ring buffer flush at entry (\d+): ([^\n]*) \(([^\n]*):(\d+)\)\n)");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(run.output, found, report)) << run.output;
    const std::string function = found[2];
    const std::string file = found[3];
    const auto line = static_cast<unsigned>(std::stoul(found[4]));
    EXPECT_LT(std::stoi(found[1]), 256);
    // The game's own function, not a wrapper or a helper of the binding.
    EXPECT_NE(function.find("pkg::"), std::string::npos) << function;
    EXPECT_EQ(function.find("gd::internal"), std::string::npos) << function;
    // The file as it was compiled (relative to the build when the compiler cache shortened it):
    // its part under src/pkg/ is a game source whose line is that very call.
    const std::size_t under = file.find("src/pkg/");
    ASSERT_NE(under, std::string::npos) << file;
    const fs::path source = fs::path(GD_SOURCE_DIR) / file.substr(under);
    ASSERT_TRUE(fs::exists(source)) << source;
    const std::string text = LineOf(source, line);
    EXPECT_NE(text.find(fault.written), std::string::npos)
        << source.string() << ":" << line << ": " << text;
    // The stack follows the named entry, as after every crash notification.
    EXPECT_GT(run.output.size(), static_cast<std::size_t>(found.position(0) + found.length(0)))
        << run.output;
}

// Calls the game makes in its first frames: the main menu's set-up, and on the first level the
// pawn's placement and the model's aim.
INSTANTIATE_TEST_SUITE_P(
    GameScenes, CrashReport,
    ::testing::Values(
        Fault{"res://main.tscn", "Input.set_mouse_mode", "set_mouse_mode("},
        Fault{"res://levels/level1.tscn", "Node3D.set_global_position", "set_global_position("},
        Fault{"res://levels/level1.tscn", "Node3D.set_rotation_degrees", "set_rotation_degrees("}));

} // namespace
