// Editor set-up rules and the build step: finding `gd`, its environment, success and failure.
#include "startup/editor.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

using namespace gd::startup;
namespace fs = std::filesystem;

// Checks the editor's SDK path set-up against settings held in a map, and the build step against a
// fake gd. The table of cases fills the two paths, runs ApplyEditorSetup and compares what is
// left. BuildStep gives each of its tests a fresh folder, where Tool writes a script that dumps
// its environment into the file "seen" and exits with a chosen status. Seen reads that dump back,
// so the file's absence shows that the tool did not run.
class MapSettings final : public EditorSettingsAccess {
public:
    // Indexing the map inserts an empty string for a name it lacks, so an unset setting reads as
    // empty.
    std::string Get(std::string_view name) override { return values[std::string(name)]; }
    void Set(std::string_view name, std::string_view value) override {
        values[std::string(name)] = std::string(value);
        ++writes;
    }
    std::map<std::string, std::string> values;
    int writes = 0;
};

TEST(EditorSetup, JavaAndAndroidPaths) {
    struct Case {
        const char* name;
        std::string java;
        std::string android;
        EditorEnvironment environment;
        std::string expectJava;
        std::string expectAndroid;
    };
    // The values in order, as the cases use them: whether the user is known, the home folder,
    // GDPATH, LOCALAPPDATA and the path separator.
    EditorEnvironment home{true, "/home/ada", "", "", '/'};
    EditorEnvironment gdPath{true, "/home/ada", "/opt/jdk", "", '/'};
    // GDPATH is set here as well, yet the case expects no Java path: an unknown user rules out
    // both sources.
    EditorEnvironment noUser{false, "/home/ada", "/opt/jdk", "", '/'};
    EditorEnvironment nothing{true, std::nullopt, "", "", '/'};
    EditorEnvironment windows{true, "C:\\Users\\ada", "", "C:\\Users\\ada\\AppData\\Local", '\\'};
    EditorEnvironment emptyLocal{true, "/home/ada", "", "", '/'};
    const std::string local = windows.localAppData;
    // The Android path changes only when it equals LOCALAPPDATA followed by /Android/Sdk to the
    // letter; different case or a trailing separator leaves it as it was.
    const Case cases[] = {
        {"home joined with gd", "", "", home, "/home/ada/gd", ""},
        {"GDPATH exactly", "", "", gdPath, "/opt/jdk", ""},
        {"set Java path untouched", "/jdk", "", gdPath, "/jdk", ""},
        {"unknown user", "", "", noUser, "", ""},
        {"empty variables set nothing", "", "", nothing, "", ""},
        {"Android path rewritten", "/jdk", local + "/Android/Sdk", windows, "/jdk",
         local + "\\Android\\Sdk"},
        {"other case stays", "/jdk", local + "/android/sdk", windows, "/jdk",
         local + "/android/sdk"},
        {"trailing separator stays", "/jdk", local + "/Android/Sdk/", windows, "/jdk",
         local + "/Android/Sdk/"},
        {"empty LOCALAPPDATA sets nothing", "/jdk", "/Android/Sdk", emptyLocal, "/jdk",
         "/Android/Sdk"},
    };
    for (const Case& c : cases) {
        MapSettings settings;
        settings.values[std::string(kJavaSdkPath)] = c.java;
        settings.values[std::string(kAndroidSdkPath)] = c.android;
        ApplyEditorSetup(settings, c.environment);
        EXPECT_EQ(settings.values[std::string(kJavaSdkPath)], c.expectJava) << c.name;
        EXPECT_EQ(settings.values[std::string(kAndroidSdkPath)], c.expectAndroid) << c.name;
    }
}

class BuildStep : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // folders; the removal below clears what an earlier process with the same id left.
        folder = fs::temp_directory_path() / ("gd-build-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "bin");
        fs::create_directories(folder / "relative");
    }
    void TearDown() override { fs::remove_all(folder); }

    // A `gd` that records its environment and exits with the given status.
    void Tool(const fs::path& where, int status) {
        std::ofstream script(where / "gd");
        script << "#!/bin/sh\nenv > '" << (folder / "seen").string() << "'\nexit " << status
               << "\n";
        // Closing flushes the text and gives up the write handle; Linux refuses to execute a file
        // that is still open for writing.
        script.close();
        // A file made by a stream has no execute permission, so without this the script could not
        // be run.
        fs::permissions(where / "gd", fs::perms::owner_all);
    }
    // Returns an empty string when the tool never ran, so a test that looks for something absent
    // must also look for something present.
    std::string Seen() {
        std::ifstream file(folder / "seen");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    fs::path folder;
};

TEST_F(BuildStep, RelativeSearchEntriesAreSkipped) {
    Tool(folder / "relative", 0);
    const fs::path previous = fs::current_path();
    // From here "relative" does lead to a runnable gd, so a failed search shows that the entry was
    // skipped and not that the file was missing.
    fs::current_path(folder);
    EXPECT_EQ(FindProgram("gd", "relative:bin"), std::nullopt);
    EXPECT_TRUE(BuildWith("relative", {})) << "no gd to run: the run goes ahead";
    EXPECT_FALSE(fs::exists(folder / "seen"));
    Tool(folder / "bin", 0);
    // The relative entry is passed over without ending the search: the absolute one after it is
    // still tried.
    EXPECT_EQ(FindProgram("gd", "relative:" + (folder / "bin").string()),
              (folder / "bin" / "gd").string());
    // The current folder belongs to the whole process, and TearDown deletes this one, so later
    // tests must not be left in it.
    fs::current_path(previous);
}

TEST_F(BuildStep, EnvironmentDropsTheTargetSystemAndMarksTheRun) {
    // Both GOOS entries go, while GOOSE stays because the name must match up to the equals sign.
    // The inherited marker 0 is kept and the 1 is appended after it.
    const std::vector<std::string> inherited = {"GOOS=windows", "HOME=/h", "GOOS=linux",
                                                "RUNNING_INSIDE_GODOT=0", "GOOSE=bird"};
    EXPECT_EQ(BuildEnvironment(inherited),
              (std::vector<std::string>{"HOME=/h", "RUNNING_INSIDE_GODOT=0", "GOOSE=bird",
                                        "RUNNING_INSIDE_GODOT=1"}));
    Tool(folder / "bin", 0);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(BuildWith((folder / "bin").string(), inherited));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find((folder / "bin" / "gd").string()), std::string::npos)
        << "the step names the program it runs";
    const std::string seen = Seen();
    EXPECT_EQ(seen.find("GOOS="), std::string::npos) << seen;
    EXPECT_NE(seen.find("RUNNING_INSIDE_GODOT=1"), std::string::npos) << seen;
    EXPECT_NE(seen.find("HOME=/h"), std::string::npos) << seen;
}

TEST_F(BuildStep, FailingToolCancelsTheRunWithAnError) {
    // The message must carry the tool's own exit code: a fixed "exit status 1" would not match.
    Tool(folder / "bin", 3);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ran = BuildWith((folder / "bin").string(), {});
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ran);
    EXPECT_NE(err.find("exit status 3"), std::string::npos) << err;
}

} // namespace
