// The built library run and unloaded by the stand-in engine on the game's own scenes: whatever
// it made while they ran is gone once the engine has let it go, leak checker included.
#include "support/command_run.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

support::CommandRun RunEngine(const std::string& arguments) {
    return support::RunCommand(std::string("'") + GD_FAKEENGINE_PATH + "' " + arguments);
}

TEST(LibraryUnload, ScenesRunAndTheUnloadLeavesNothingBehind) {
    // level1 offline instances the level, its portal, core and player, whose names, signals and
    // callables fill the library's tables past their first pages.
    const char* scenes[] = {"res://levels/level1.tscn", "res://main.tscn"};
    const fs::path project = fs::path(GD_SOURCE_DIR) / "game";
    for (const char* scene : scenes) {
        const fs::path user =
            fs::temp_directory_path() /
            ("unload-test-" + std::to_string(::getpid()) + "-" + fs::path(scene).stem().string());
        fs::remove_all(user);
        fs::create_directories(user);
        const support::CommandRun run = RunEngine(
            "--headless --path '" + project.string() + "' --extension '" +
            (project / "towerclient.gdextension").string() + "' --library '" + GD_LIBRARY_PATH +
            "' --user-dir '" + user.string() + "' --frames 30 --report-frames " + scene);
        EXPECT_EQ(run.status, 0) << scene << ":\n" << run.output;
        EXPECT_NE(run.output.find("fakeengine: 30 frames"), std::string::npos) << scene << ":\n"
                                                                               << run.output;
        EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << scene << ":\n"
                                                                       << run.output;
        EXPECT_EQ(run.output.find("leaked"), std::string::npos) << scene << ":\n" << run.output;
        fs::remove_all(user);
    }
}

} // namespace
