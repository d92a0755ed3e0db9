// The stand-in's --dump-classes after the game's own start-up: the tool classes and the health
// bar with exactly the surface scene files and the engine see, compared whole against a
// committed golden text.
// GD_UPDATE_GOLDEN=1 rewrites the golden file instead of comparing.
#include "core/command_line.h"
#include "nodes/tree_fixture.h"
#include "pkg/pkg.h"
#include "support/class_blocks.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(DumpClassesOption, TakesAFileAndRefusesAMissingOne) {
    const fakeengine::CommandLine line =
        fakeengine::parse_command_line({"fakeengine", "--dump-classes", "classes.txt"});
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.options.dump_classes, "classes.txt");
    EXPECT_EQ(fakeengine::parse_command_line({"fakeengine", "--dump-classes"}).error,
              "--dump-classes needs a value");
    EXPECT_EQ(fakeengine::parse_command_line({"fakeengine"}).options.dump_classes, "");
}

class GameClassDump : public TreeFixture {
protected:
    void SetUp() override {
        pkg::Install();
        TreeFixture::SetUp();
    }
};

TEST_F(GameClassDump, TheToolClassesAndTheHealthBarMatchTheGoldenDump) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "game_classes_dump_test.txt").string();
    ASSERT_EQ(fakeengine::write_class_dump(engine(), path), "");
    const std::string dump = support::ClassBlocks(
        support::ReadWhole(path), {"GoColorsScene", "GoColorType", "GoColorCategory", "ImportGLB",
                                   "GoEnv3D", "GoTestPreviews", "GoVFX", "GoHPBar"});
    std::filesystem::remove(path);
    const std::string golden = std::string(GD_SOURCE_DIR) + "/tests/pkg/golden/game_classes.txt";
    if (const char* update = std::getenv("GD_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(golden, std::ios::binary) << dump;
        GTEST_SKIP() << "rewrote " << golden;
    }
    EXPECT_EQ(dump, support::ReadWhole(golden));
    // The dump asked the library about the virtuals without leaving a cached answer behind.
    EXPECT_TRUE(session->registered_class("GoHPBar")->virtual_data.empty());
}

TEST_F(GameClassDump, AnUnwritablePathIsAnError) {
    EXPECT_EQ(fakeengine::write_class_dump(engine(), "/nonexistent-folder/classes.txt"),
              "cannot write /nonexistent-folder/classes.txt");
}

} // namespace
