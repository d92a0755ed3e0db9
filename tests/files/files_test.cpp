// Engine files and directories as streams against the stand-in engine: round trips in a temporary
// user folder, the read-only project folder, refused paths, listings and their errors.
#include "classdb/DirAccess/engine.h"
#include "classdb/FileAccess/engine.h"
#include "classdb/FileAccess/read.h"
#include "internal/gdextension/engine_calls.h"
#include "internal/gdreference/gdreference.h"
#include "internal/linking/linking.h"
#include "support/engine_session.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace files = gd::classdb::FileAccess;
namespace directories = gd::classdb::DirAccess;
using files::Mode;

const std::error_code kEnd = files::make_error_code(files::StreamError::EndOfStream);
const std::error_code kMissing = std::make_error_code(std::errc::no_such_file_or_directory);
const std::error_code kDenied = std::make_error_code(std::errc::permission_denied);
// The engine's "already exists" (32) has no standard meaning in the mapping and keeps its number.
const std::error_code kAlreadyExists(32, files::EngineCategory());

// A fresh folder holding the project (res://), the user folder (user://) and a neighbour that
// no engine path may reach.
struct Folders {
    Folders() {
        std::random_device random;
        root = fs::temp_directory_path() / ("files-test-" + std::to_string(random()));
        fs::create_directories(root / "project" / "data");
        fs::create_directories(root / "user");
        std::ofstream(root / "project" / "data" / "level.txt", std::ios::binary) << "tower level 1";
        std::ofstream(root / "project" / "readme.txt", std::ios::binary) << "r";
    }
    ~Folders() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fakeengine::Options options() const {
        fakeengine::Options made;
        made.project_dir = (root / "project").string();
        made.user_dir = (root / "user").string();
        return made;
    }
    fs::path root;
};

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string Text(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

// The folders come first, as a base, so the session is made over them.
struct WithFolders {
    Folders folders;
};

class FilesTest : protected WithFolders, public support::EngineSession {
protected:
    FilesTest() : EngineSession(folders.options()) {}

    // The file and directory calls are the generated wrappers', linked as the engine's scene
    // level would link them.
    void SetUp() override {
        EngineSession::SetUp();
        gd::gdreference::SetEngine(
            {&gd::gdextension::calls::ObjectID, &gd::gdextension::calls::ObjectFromID});
        gd::linking::Init(0);
        gd::linking::Init(2);
    }
    void TearDown() override {
        gd::linking::Unlink();
        EngineSession::TearDown();
    }

    // Opens a file the test expects to open.
    std::unique_ptr<files::EngineFile> Must(std::string_view path, Mode mode) {
        files::OpenResult opened = files::Open(path, mode);
        EXPECT_FALSE(opened.error) << path << ": " << opened.error.message();
        EXPECT_NE(opened.file, nullptr) << path;
        return std::move(opened.file);
    }
};

TEST_F(FilesTest, WriteSeekReadAndStatRoundTripInTheUserFolder) {
    const std::time_t before = std::time(nullptr);
    {
        auto file = Must("user://slot1.dat", Mode::Write);
        ASSERT_NE(file, nullptr);
        files::Stream stream(*file);
        const std::vector<std::uint8_t> first = Bytes("hello ");
        const std::vector<std::uint8_t> second = Bytes("world");
        EXPECT_EQ(stream.Write(first).count, 6);
        const files::Count wrote = stream.Write(second);
        EXPECT_EQ(wrote.count, 5);
        EXPECT_FALSE(wrote.error);
        EXPECT_FALSE(stream.Close());
    }
    std::ifstream disk(folders.root / "user" / "slot1.dat", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(disk), {}), "hello world");

    auto file = Must("user://slot1.dat", Mode::Read);
    ASSERT_NE(file, nullptr);
    files::Stream stream(*file);
    std::vector<std::uint8_t> five(5, '#');
    files::Count read = stream.Read(five);
    EXPECT_EQ(read.count, 5);
    EXPECT_FALSE(read.error);
    EXPECT_EQ(Text(five), "hello");

    const files::Count from_end = stream.Seek(-5, 2);
    EXPECT_EQ(from_end.count, 6);
    EXPECT_FALSE(from_end.error);
    EXPECT_EQ(stream.Seek(-1, 1).count, 5);
    EXPECT_EQ(stream.Seek(6, 0).count, 6);

    // Asking for more than is left gives what is there together with the end of the stream.
    std::vector<std::uint8_t> eight(8, '#');
    read = stream.Read(eight);
    EXPECT_EQ(read.count, 5);
    EXPECT_EQ(read.error, kEnd);
    EXPECT_EQ(Text(eight), "world###");
    read = stream.Read(eight);
    EXPECT_EQ(read.count, 0);
    EXPECT_EQ(read.error, kEnd);

    // A stat after reading to the end still succeeds.
    const files::Stat stat = stream.Stat();
    EXPECT_FALSE(stat.error) << stat.error.message();
    EXPECT_EQ(stat.info.Name(), "user://slot1.dat");
    EXPECT_EQ(stat.info.Size(), 11);
    EXPECT_EQ(stat.info.Mode(), 0666u);
    EXPECT_FALSE(stat.info.IsDir());
    EXPECT_GE(stat.info.ModTime(), before - 5);
    EXPECT_LE(stat.info.ModTime(), std::time(nullptr) + 5);

    EXPECT_FALSE(stream.Close());
    EXPECT_TRUE(files::Exists("user://slot1.dat"));
    EXPECT_FALSE(files::Exists("user://slot2.dat"));
}

TEST_F(FilesTest, ReadWriteModeOverwritesInPlaceAndASeekPastTheEndLeavesZeros) {
    {
        auto file = Must("user://grid.bin", Mode::Write);
        ASSERT_NE(file, nullptr);
        files::Stream stream(*file);
        EXPECT_EQ(stream.Write(Bytes("abcdef")).count, 6);
    }
    auto file = Must("user://grid.bin", Mode::ReadWrite);
    ASSERT_NE(file, nullptr);
    files::Stream stream(*file);
    EXPECT_EQ(stream.Seek(2, 0).count, 2);
    EXPECT_EQ(stream.Write(Bytes("XY")).count, 2);
    EXPECT_EQ(stream.Seek(2, 2).count, 8);
    EXPECT_EQ(stream.Write(Bytes("Z")).count, 1);
    EXPECT_EQ(stream.Seek(0, 0).count, 0);
    std::vector<std::uint8_t> all(9, '#');
    const files::Count read = stream.Read(all);
    EXPECT_EQ(read.count, 9);
    EXPECT_FALSE(read.error);
    EXPECT_EQ(Text(all), std::string("abXYef\0\0Z", 9));
}

TEST_F(FilesTest, ProjectFilesReadButNeverWritten) {
    auto file = Must("res://data/level.txt", Mode::Read);
    ASSERT_NE(file, nullptr);
    files::Stream stream(*file);
    std::vector<std::uint8_t> buffer(64, 0);
    const files::Count read = stream.Read(buffer);
    EXPECT_EQ(read.count, 13);
    EXPECT_EQ(read.error, kEnd);
    EXPECT_EQ(Text(std::span(buffer).first(13)), "tower level 1");
    EXPECT_EQ(stream.Stat().info.Name(), "res://data/level.txt");

    // A store on a file opened for reading is refused with its reason, not a quiet success.
    const files::Count wrote = stream.Write(Bytes("x"));
    EXPECT_EQ(wrote.count, 0);
    EXPECT_EQ(wrote.error, kDenied);

    std::ifstream disk(folders.root / "project" / "data" / "level.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(disk), {}), "tower level 1");
}

// A whole read gives every byte, an empty file included, and a refusal names the path and the
// engine's reason rather than coming back empty.
TEST_F(FilesTest, WholeReadsGiveTheBytesOrNameThePathAndReason) {
    std::ofstream(folders.root / "project" / "empty.txt", std::ios::binary);
    const gd::Result<std::string> level = files::ReadWhole("res://data/level.txt");
    ASSERT_TRUE(level) << level.error().message();
    EXPECT_EQ(level.value(), "tower level 1");
    const gd::Result<std::string> empty = files::ReadWhole("res://empty.txt");
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_EQ(empty.value(), "");

    const gd::Result<std::string> missing = files::ReadWhole("res://missing.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "open res://missing.txt: " + kMissing.message());
    const gd::Result<std::string> outside = files::ReadWhole("res://../user/escaped.txt");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().message(), "open res://../user/escaped.txt: " + kDenied.message());
}

TEST_F(FilesTest, RefusedAndMissingPathsMapToTheirErrors) {
    struct Case {
        const char* path;
        Mode mode;
        std::error_code expected;
    };
    const Case cases[] = {
        {"res://data/level.txt", Mode::Write, kDenied},
        {"res://data/level.txt", Mode::ReadWrite, kDenied},
        {"res://new.txt", Mode::WriteRead, kDenied},
        {"res://missing.txt", Mode::Read, kMissing},
        {"user://missing.txt", Mode::Read, kMissing},
        {"user://missing.txt", Mode::ReadWrite, kMissing},
        {"user://../escaped.txt", Mode::Write, kDenied},
        {"user://a/../../escaped.txt", Mode::Write, kDenied},
        {"res://../user/escaped.txt", Mode::Read, kDenied},
        {"user://..\\escaped.txt", Mode::Write, kDenied},
        {"escaped.txt", Mode::Write, kDenied},
        {"/tmp/escaped.txt", Mode::Write, kDenied},
        {"file:///tmp/escaped.txt", Mode::Read, kDenied},
        {"user://link/escaped.txt", Mode::Write, kDenied},
        {"user://link/secret.txt", Mode::Read, kDenied},
    };
    // A link in the user folder that leads out of it.
    fs::create_directories(folders.root / "outside");
    std::ofstream(folders.root / "outside" / "secret.txt") << "secret";
    std::error_code linked;
    fs::create_directory_symlink(folders.root / "outside", folders.root / "user" / "link", linked);
    ASSERT_FALSE(linked) << linked.message();
    for (const Case& each : cases) {
        files::OpenResult opened = files::Open(each.path, each.mode);
        EXPECT_EQ(opened.file, nullptr) << each.path;
        EXPECT_EQ(opened.error, each.expected) << each.path << ": " << opened.error.message();
    }
    EXPECT_FALSE(fs::exists(folders.root / "escaped.txt"));
    EXPECT_FALSE(fs::exists(folders.root / "outside" / "escaped.txt"));
    EXPECT_FALSE(fs::exists(folders.root / "user" / "escaped.txt"));
    EXPECT_FALSE(fs::exists(folders.root / "project" / "new.txt"));
}

// Whether a file is there and when it was written, asked by path: what the disk says inside the
// folders, through links that stay inside, and nothing for a path that is refused, missing or
// leads out through a link anywhere along it.
TEST_F(FilesTest, ExistenceAndTimesFollowTheDiskAndNoLinkOut) {
    const fs::path user = folders.root / "user";
    fs::create_directories(user / "a" / "b");
    fs::create_directories(folders.root / "outside");
    std::ofstream(user / "a" / "b" / "c.txt") << "c";
    std::ofstream(folders.root / "outside" / "secret.txt") << "secret";
    // A time with a fraction of a second: the engine counts whole seconds.
    const auto written = std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(1700000000)) +
        std::chrono::milliseconds(750));
    fs::last_write_time(user / "a" / "b" / "c.txt", written);
    std::error_code linked;
    fs::create_directory_symlink(user / "a", user / "inner", linked);
    ASSERT_FALSE(linked) << linked.message();
    fs::create_directory_symlink(folders.root / "outside", user / "out", linked);
    ASSERT_FALSE(linked) << linked.message();
    fs::create_symlink(folders.root / "outside" / "secret.txt", user / "a" / "b" / "last.txt",
                       linked);
    ASSERT_FALSE(linked) << linked.message();
    fs::create_symlink("c.txt", user / "a" / "b" / "near.txt", linked);
    ASSERT_FALSE(linked) << linked.message();
    const auto seconds = [](const fs::path& path) {
        const auto system = std::chrono::file_clock::to_sys(fs::last_write_time(path));
        return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
    };
    const std::int64_t file_time = 1700000000;
    ASSERT_EQ(seconds(user / "a" / "b" / "c.txt"), file_time);

    struct Case {
        const char* path;
        bool exists;
        std::int64_t time;
    };
    const Case cases[] = {
        {"user://a/b/c.txt", true, file_time},
        {"user://a/./b//c.txt", true, file_time},
        {"user://inner/b/c.txt", true, file_time},
        {"user://a/b/near.txt", true, file_time},
        {"user://a/b", false, seconds(user / "a" / "b")},
        {"res://data/level.txt", true, seconds(folders.root / "project" / "data" / "level.txt")},
        {"user://out/secret.txt", false, 0},
        {"user://a/b/last.txt", false, 0},
        {"user://a/b/c.txt/d", false, 0},
        {"user://missing/c.txt", false, 0},
        {"user://a/../a/b/c.txt", false, 0},
        {"user://a\\b\\c.txt", false, 0},
        {"/tmp/a/b/c.txt", false, 0},
    };
    auto file = Must("user://a/b/c.txt", Mode::Read);
    ASSERT_NE(file, nullptr);
    for (const Case& each : cases) {
        EXPECT_EQ(files::Exists(each.path), each.exists) << each.path;
        EXPECT_EQ(file->GetModifiedTime(each.path), each.time) << each.path;
    }
    // A file that goes away and comes back is seen each time it is asked after.
    fs::remove(user / "a" / "b" / "c.txt");
    EXPECT_FALSE(files::Exists("user://a/b/c.txt"));
    EXPECT_EQ(file->GetModifiedTime("user://a/b/c.txt"), 0);
    std::ofstream(user / "a" / "b" / "c.txt") << "again";
    fs::last_write_time(user / "a" / "b" / "c.txt", written + std::chrono::seconds(3));
    EXPECT_TRUE(files::Exists("user://a/b/c.txt"));
    EXPECT_EQ(file->GetModifiedTime("user://a/b/c.txt"), file_time + 3);
    // A folder along the path swapped for a link out of the user folder is refused at once.
    fs::rename(user / "a", folders.root / "outside" / "a");
    fs::create_directory_symlink(folders.root / "outside" / "a", user / "a", linked);
    ASSERT_FALSE(linked) << linked.message();
    EXPECT_FALSE(files::Exists("user://a/b/c.txt"));
    EXPECT_EQ(file->GetModifiedTime("user://a/b/c.txt"), 0);
}

TEST_F(FilesTest, CallsOnAClosedFileReportAnError) {
    {
        auto file = Must("user://note.txt", Mode::Write);
        ASSERT_NE(file, nullptr);
        files::Stream(*file).Write(Bytes("note"));
    }
    auto file = Must("user://note.txt", Mode::Read);
    ASSERT_NE(file, nullptr);
    files::Stream stream(*file);
    EXPECT_FALSE(stream.Close());
    std::vector<std::uint8_t> buffer(4, '#');
    const files::Count read = stream.Read(buffer);
    EXPECT_EQ(read.count, 0);
    EXPECT_TRUE(read.error);
    EXPECT_NE(read.error, kEnd);
    const files::Count wrote = stream.Write(Bytes("x"));
    EXPECT_EQ(wrote.count, 0);
    EXPECT_TRUE(wrote.error);
}

TEST_F(FilesTest, DirectoriesListMakeAndCheck) {
    directories::OpenResult opened = directories::Open("user://");
    ASSERT_FALSE(opened.error) << opened.error.message();
    ASSERT_NE(opened.directory, nullptr);
    directories::EngineDirectory& user = *opened.directory;

    EXPECT_FALSE(user.MakeDir("saves"));
    EXPECT_EQ(user.MakeDir("saves"), kAlreadyExists);
    EXPECT_EQ(user.MakeDir("none/deeper"), kMissing);
    EXPECT_EQ(user.MakeDir("../outside"), kDenied);
    EXPECT_EQ(user.MakeDir("res://made"), kDenied);
    EXPECT_TRUE(user.DirExists("saves"));
    EXPECT_TRUE(user.DirExists("user://saves"));
    EXPECT_FALSE(user.DirExists("none"));
    EXPECT_FALSE(fs::exists(folders.root / "outside"));
    EXPECT_FALSE(fs::exists(folders.root / "project" / "made"));

    for (const char* name : {"user://saves/b.dat", "user://saves/a.dat", "user://c.cfg"}) {
        Must(name, Mode::Write);
    }
    EXPECT_TRUE(user.FileExists("c.cfg"));
    EXPECT_FALSE(user.FileExists("saves"));

    std::vector<std::string> names;
    const auto collect = [&names](std::string_view name) {
        names.emplace_back(name);
        return true;
    };
    EXPECT_FALSE(directories::Iter(user, collect));
    EXPECT_EQ(names, (std::vector<std::string>{"c.cfg", "saves"}));

    directories::OpenResult saves = directories::Open("user://saves");
    ASSERT_NE(saves.directory, nullptr);
    names.clear();
    EXPECT_FALSE(directories::Iter(*saves.directory, collect));
    EXPECT_EQ(names, (std::vector<std::string>{"a.dat", "b.dat"}));

    // A consumer that stops early ends the listing; the next one starts from the top.
    names.clear();
    EXPECT_FALSE(directories::Iter(*saves.directory, [&names](std::string_view name) {
        names.emplace_back(name);
        return false;
    }));
    EXPECT_EQ(names, (std::vector<std::string>{"a.dat"}));
    names.clear();
    EXPECT_FALSE(directories::Iter(*saves.directory, collect));
    EXPECT_EQ(names.size(), 2u);

    directories::OpenResult project = directories::Open("res://");
    ASSERT_NE(project.directory, nullptr);
    names.clear();
    EXPECT_FALSE(directories::Iter(*project.directory, collect));
    EXPECT_EQ(names, (std::vector<std::string>{"data", "readme.txt"}));
}

TEST_F(FilesTest, DirectoryErrors) {
    struct Case {
        const char* path;
        std::error_code expected;
    };
    const Case cases[] = {
        {"user://nowhere", kMissing},
        {"res://data/level.txt", kMissing},
        {"user://..", kDenied},
        {"/tmp", kDenied},
    };
    for (const Case& each : cases) {
        directories::OpenResult opened = directories::Open(each.path);
        EXPECT_EQ(opened.directory, nullptr) << each.path;
        EXPECT_EQ(opened.error, each.expected) << each.path << ": " << opened.error.message();
    }

    // A directory gone after it was opened gives a failed listing, not an empty one.
    fs::create_directories(folders.root / "user" / "temporary");
    directories::OpenResult opened = directories::Open("user://temporary");
    ASSERT_NE(opened.directory, nullptr);
    fs::remove(folders.root / "user" / "temporary");
    bool called = false;
    const std::error_code error = directories::Iter(*opened.directory, [&called](std::string_view) {
        called = true;
        return true;
    });
    EXPECT_EQ(error, kMissing);
    EXPECT_FALSE(called);
}

} // namespace
