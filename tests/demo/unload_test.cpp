// The built library run and unloaded by the stand-in engine on the game's own scenes: whatever
// it made while they ran is gone once the engine has let it go, leak checker included.
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct EngineRun {
    int status = -1;
    std::string output; // standard output and error together
};

EngineRun RunEngine(const std::string& arguments) {
    const std::string command = std::string("'") + GD_FAKEENGINE_PATH + "' " + arguments + " 2>&1";
    EngineRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, read);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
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
        const EngineRun run = RunEngine(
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
