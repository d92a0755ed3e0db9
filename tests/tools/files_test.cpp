// Tool files: whole reads, writes that replace a file in one step, and the picture-cache reset
// that stays inside the user folder.
#include "pkg/tools/files/files.h"
#include "pkg/tools/previews/folders.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace pkg::tools;

class TempFolder : public testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        folder = fs::temp_directory_path() / ("tools_test_" + std::to_string(seed()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Touch(const fs::path& path, std::string_view text = "x") {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    std::size_t EntriesIn(const fs::path& path) const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(path), fs::directory_iterator()));
    }

    fs::path folder;
};

TEST_F(TempFolder, AtomicWriteCreatesAndReplacesLeavingNoTemporary) {
    const std::string path = (folder / "colors.json").string();
    ASSERT_TRUE(files::WriteFileAtomically(path, "first, longer text\n"));
    EXPECT_EQ(Read(path), "first, longer text\n");
#ifndef _WIN32
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
#endif
    ASSERT_TRUE(files::WriteFileAtomically(path, "second\n"));
    EXPECT_EQ(Read(path), "second\n");
    EXPECT_EQ(EntriesIn(folder), 1u);
    const gd::Result<std::string> back = files::ReadFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value(), "second\n");
}

TEST_F(TempFolder, FailedWriteKeepsTheOldFileAndReportsThePath) {
    const fs::path target = folder / "table.json";
    // A folder in the way of the rename: the write fails and nothing is left behind.
    fs::create_directories(target / "inside");
    const gd::Result<void> written = files::WriteFileAtomically(target.string(), "new");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message().find(target.string()), std::string::npos);
    EXPECT_EQ(EntriesIn(folder), 1u);
    EXPECT_TRUE(fs::is_directory(target / "inside"));

    const gd::Result<void> nowhere =
        files::WriteFileAtomically((folder / "missing" / "x.json").string(), "new");
    EXPECT_FALSE(nowhere);
    const gd::Result<std::string> missing = files::ReadFile((folder / "none.json").string());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("none.json"), std::string::npos);
}

TEST_F(TempFolder, InsideTellsLexicalClimbsAndLinksOut) {
    const std::string base = (folder / "user").string();
    fs::create_directories(base);
    EXPECT_TRUE(files::IsInside(base + "/previews/heads", base));
    EXPECT_FALSE(files::IsInside(base, base));
    EXPECT_FALSE(files::IsInside(base + "/previews/../../outside", base));
    EXPECT_FALSE(files::IsInside((folder / "userx").string(), base));
#ifndef _WIN32
    fs::create_directories(folder / "elsewhere");
    fs::create_directory_symlink(folder / "elsewhere", fs::path(base) / "previews");
    EXPECT_FALSE(files::IsInside(base + "/previews/heads", base));
#endif
}

TEST_F(TempFolder, PartFoldersAreEmptiedAndMadeAgainTowerPicturesKept) {
    const fs::path user = folder / "user";
    Touch(user / "previews" / "heads" / "old.png");
    Touch(user / "previews" / "holders" / "deep" / "old.png");
    Touch(user / "previews" / "towers" / "T1.png");
    ASSERT_TRUE(previews::ResetPartFolders(user.string(), false));
    for (const char* kind : {"heads", "holders", "bases"}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(fs::is_directory(user / "previews" / kind));
        EXPECT_EQ(EntriesIn(user / "previews" / kind), 0u);
    }
    EXPECT_TRUE(fs::exists(user / "previews" / "towers" / "T1.png"));
}

TEST_F(TempFolder, PartFoldersAreLeftAloneInTheEditorAndOutsideTheUserFolder) {
    const fs::path user = folder / "user";
    Touch(user / "previews" / "heads" / "keep.png");
    EXPECT_FALSE(previews::ResetPartFolders(user.string(), true));
    EXPECT_TRUE(fs::exists(user / "previews" / "heads" / "keep.png"));
    EXPECT_FALSE(previews::ResetPartFolders("", false));
    EXPECT_FALSE(previews::ResetPartFolders("relative/user", false));
#ifndef _WIN32
    // A previews folder that is a link out of the user folder: nothing outside is deleted.
    const fs::path other = folder / "other";
    Touch(other / "heads" / "precious.png");
    fs::remove_all(user / "previews");
    fs::create_directory_symlink(other, user / "previews");
    EXPECT_FALSE(previews::ResetPartFolders(user.string(), false));
    EXPECT_TRUE(fs::exists(other / "heads" / "precious.png"));
#endif
}

TEST(PartModels, TenOfEachKindInOrder) {
    const std::vector<std::string> heads = previews::PartModels("head");
    ASSERT_EQ(heads.size(), 10u);
    EXPECT_EQ(heads.front(), "heads/head1");
    EXPECT_EQ(heads.back(), "heads/head10");
    EXPECT_EQ(previews::PartModels("holder")[1], "holders/holder2");
    EXPECT_EQ(previews::PartModels("base")[9], "bases/base10");
}

} // namespace
