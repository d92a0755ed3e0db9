// Tool files: whole reads, writes that replace a file in one step, and the picture-cache reset
// that stays inside the user folder.
#include "pkg/tools/files/files.h"
#include "pkg/tools/previews/folders.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif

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

#ifndef _WIN32
// A file that is there but fails to read is an error naming it, never a thrown exception: the
// read runs inside engine callbacks, which an exception would leave half done.
TEST_F(TempFolder, AReadThatFailsIsAnErrorNamingTheFile) {
    struct Case {
        std::string name;
        fs::path path;
        std::string reason;
    };
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    // Reading address 0 of the process's own memory fails with EIO on every Linux kernel.
    fs::create_symlink("/proc/self/mem", folder / "unreadable.json");
    const std::vector<Case> cases = {
        {"an I/O error", folder / "unreadable.json", "Input/output error"},
        {"a folder", folder, "not a regular file"},
        // Opening a pipe nobody writes to would wait for ever.
        {"a pipe", folder / "pipe", "not a regular file"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        gd::Result<std::string> text("");
        ASSERT_NO_THROW(text = files::ReadFile(row.path.string()));
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().message(), "read " + row.path.string() + ": " + row.reason);
    }
}
#endif

TEST_F(TempFolder, ALimitedReadRefusesALargerFileWhateverItsSizeSays) {
    const fs::path path = folder / "settings.json";
    Touch(path, std::string(100, 'a'));
    const gd::Result<std::string> exact = files::ReadFile(path.string(), 100);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact.value().size(), 100u);
    const gd::Result<std::string> larger = files::ReadFile(path.string(), 99);
    ASSERT_FALSE(larger);
    EXPECT_EQ(larger.error().message(), "read " + path.string() + ": larger than 99 bytes");
#ifndef _WIN32
    // A file whose size is given as 0 yet holds more is still held to the limit.
    const gd::Result<std::string> status = files::ReadFile("/proc/self/status", 10);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "read /proc/self/status: larger than 10 bytes");
#endif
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
