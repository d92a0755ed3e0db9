// Host mode through the host program: with the stand-in engine library, without one, and with
// libraries that lack the entry points or refuse to make an instance.
#include "support/command_run.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

support::CommandRun RunHost(const fs::path& host, const std::string& arguments) {
    return support::RunCommand("env -u LD_LIBRARY_PATH '" + host.string() + "' " + arguments);
}

// A copy of the host program alone in a folder, optionally beside a given engine library.
fs::path HostIn(const std::string& name, const fs::path& library = {}) {
    const fs::path folder =
        fs::temp_directory_path() / ("towerhost-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(GD_HOST_PATH, folder / "towerhost");
    fs::permissions(folder / "towerhost", fs::perms::owner_all);
    if (!library.empty()) {
        fs::copy_file(library, folder / "libgodot.so");
    }
    return folder / "towerhost";
}

TEST(HostMode, RunsTheEngineForTheFramesAskedAndExitsCleanly) {
    for (const char* frames : {"3", "1"}) {
        const support::CommandRun run =
            RunHost(GD_HOST_PATH, std::string("--headless --frames ") + frames);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("fakeengine:"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(std::string(11, '\n')), std::string::npos);
    }
}

TEST(HostMode, BrokenEngineLibrariesEndWithAMessageAndExitOne) {
    struct Case {
        const char* name;
        fs::path library;
        const char* message;
    };
    const Case cases[] = {
        {"missing", {}, "failed to load libgodot.so"},
        {"noentry", fs::path(GD_NOENTRY_DIR) / "libgodot.so",
         "libgodot.so lacks libgodot_create_godot_instance"},
        {"refuse", fs::path(GD_REFUSE_DIR) / "libgodot.so",
         "the engine refused to create an instance"},
    };
    for (const Case& c : cases) {
        const fs::path host = HostIn(c.name, c.library);
        const support::CommandRun run = RunHost(host, "--headless --frames 3");
        EXPECT_EQ(run.status, 1) << c.name << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << ": " << run.output;
        fs::remove_all(host.parent_path());
    }
}

} // namespace
