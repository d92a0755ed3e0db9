// The stand-in engine driving a tiny extension through levels and frames, in process and as the
// host executable, and failing a run that leaks.
#include "testing.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using fakeengine::testing::Session;

std::vector<std::string> steps(const Session& session) {
    std::vector<std::string> seen;
    for (const auto& entry : session.log()) {
        if (entry.function == "tiny") {
            seen.push_back(entry.description + " " + std::to_string(entry.line));
        }
    }
    return seen;
}

TEST(FakeEngineLifecycle, LevelsAndFramesRunInEngineOrder) {
    Session session;
    ASSERT_EQ(session.load_library(GD_TINY_EXTENSION_PATH, "tiny_extension_init"), "");
    session.run(3);
    // Levels come up as 0, 1, 2 and go down in reverse, with the three requested frames enclosed
    // by startup and shutdown.
    std::vector<std::string> expected = {"main thread 0", "init 0",   "init 1",   "init 2",
                                         "startup 0",     "frame 0",  "frame 0",  "frame 0",
                                         "shutdown 0",    "deinit 2", "deinit 1", "deinit 0"};
    EXPECT_EQ(steps(session), expected);
    EXPECT_TRUE(session.failures().empty());
    EXPECT_TRUE(session.leaks().empty());
}

TEST(FakeEngineLifecycle, EditorRunsLevelThree) {
    fakeengine::Options options;
    options.editor = true;
    Session session(options);
    ASSERT_EQ(session.load_library(GD_TINY_EXTENSION_PATH, "tiny_extension_init"), "");
    session.run(1);
    std::vector<std::string> seen = steps(session);
    // One main thread entry, four inits, startup, one frame, shutdown and four deinits make 12.
    // That puts "init 3" at index 4 and "deinit 3" at index 8, the first level to be taken down.
    ASSERT_EQ(seen.size(), 12u);
    EXPECT_EQ(seen[4], "init 3");
    EXPECT_EQ(seen[8], "deinit 3");
    EXPECT_TRUE(session.failures().empty());
}

// The same library is loaded through another entry symbol, one whose extension leaves a string
// behind. The leak message has to give both the string's text and the interface function that made
// it.
TEST(FakeEngineLifecycle, LeakedStringIsNamed) {
    Session session;
    ASSERT_EQ(session.load_library(GD_TINY_EXTENSION_PATH, "leaky_extension_init"), "");
    session.run(1);
    std::vector<std::string> leaks = session.leaks();
    ASSERT_EQ(leaks.size(), 1u);
    EXPECT_NE(leaks[0].find("String \"leaked on purpose\""), std::string::npos) << leaks[0];
    EXPECT_NE(leaks[0].find("string_new_with_utf8_chars"), std::string::npos) << leaks[0];
}

// The library itself exists, so only the symbol lookup can fail. load_library returns the error as
// text, where an empty string means success.
TEST(FakeEngineLifecycle, MissingEntrySymbolIsAnError) {
    Session session;
    std::string error = session.load_library(GD_TINY_EXTENSION_PATH, "no_such_entry");
    EXPECT_NE(error.find("no_such_entry"), std::string::npos);
}

// The status is the exit code, or -1 when the process could not be started or did not exit
// normally.
struct HostRun {
    int status;
    std::string output;
};

// Runs the host through the shell, which splits the arguments, so callers pass them in shell form.
// Error output is merged into the same pipe, letting tests search messages from both streams.
HostRun run_host(const std::string& arguments) {
    std::string command = std::string(GD_FAKEENGINE_PATH) + " " + arguments + " 2>&1";
    HostRun result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer;
    // Reads until fread returns 0, appending by byte count. Draining the pipe before pclose keeps
    // a host with much output from blocking on a full pipe.
    while (std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        result.output.append(buffer.data(), read);
    }
    int status = pclose(pipe);
    // pclose returns a wait status, not the exit code: exit code 1 usually arrives as 256 and is
    // unpacked to 1 here.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class HostExecutable : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart. Tests within one
        // process share the name, so TearDown removes the folder after each.
        folder = std::filesystem::temp_directory_path() /
                 ("fakeengine-host-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // The entry name serves as both file name and entry symbol. The library path names a file that
    // is not there, so a run succeeds only if --library supplies another. The stream is flushed
    // and closed on return, before the caller starts the host.
    std::string extension_file(const std::string& entry) {
        auto path = folder / (entry + ".gdextension");
        std::ofstream file(path);
        file << "[configuration]\nentry_symbol = \"" << entry << "\"\n"
             << "compatibility_minimum = \"4.5\"\n\n[libraries]\nlinux.x86_64 = "
                "\"res://missing.so\"\n";
        return path.string();
    }
    std::filesystem::path folder;
};

TEST_F(HostExecutable, RunsFramesAndExitsCleanly) {
    HostRun run = run_host("--headless --path " + folder.string() + " --extension " +
                           extension_file("tiny_extension_init") + " --library " +
                           GD_TINY_EXTENSION_PATH + " --frames 10 -- local");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("leaked"), std::string::npos) << run.output;
}

TEST_F(HostExecutable, LeakFailsTheRun) {
    HostRun run = run_host("--headless --path " + folder.string() + " --extension " +
                           extension_file("leaky_extension_init") + " --library " +
                           GD_TINY_EXTENSION_PATH + " --frames 2");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("leaked String \"leaked on purpose\""), std::string::npos)
        << run.output;
}

// Without --library the host falls back to the path in the extension file, and has to name that
// file when it stops with status 1.
TEST_F(HostExecutable, LibraryFromTheExtensionFileMustExist) {
    HostRun run = run_host("--path " + folder.string() + " --extension " +
                           extension_file("tiny_extension_init"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("missing.so"), std::string::npos) << run.output;
}

TEST_F(HostExecutable, DumpsTheDescription) {
    // The description is written to the working directory, hence the change into the test's folder
    // first.
    std::string command =
        "cd " + folder.string() + " && " + GD_FAKEENGINE_PATH + " --dump-extension-api 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream file(folder / "extension_api.json");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto document = nlohmann::json::parse(text);
    EXPECT_EQ(document["header"]["version_major"], 4);
    // The hashes are searched for in the raw text, so it does not matter where in the document
    // they stand.
    for (const char* hash :
         {"3173160232", "3905245786", "3358495409", "3863233950", "1757182445"}) {
        EXPECT_NE(text.find(hash), std::string::npos) << hash;
    }
}

} // namespace
