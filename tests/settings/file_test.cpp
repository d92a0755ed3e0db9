// The settings record's file: its exact bytes, lenient reading of damaged files, and saving that
// never loses what is on disk.
#include "pkg/settings/store.h"
#include "pkg/tools/files/files.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace file_cases {
namespace {

namespace fs = std::filesystem;
using pkg::settings::settings;
using pkg::settings::Store;

// Compared byte for byte with the file of a first start, so tabs, member order, the empty groups
// written as {} and the final line end all count.
constexpr std::string_view kMediumFile = R"({
	"auth": {},
	"video": {
		"screen": {
			"window": 2,
			"scaling": 2,
			"fsr": 2,
			"ui-scale": 1
		},
		"shadows": {
			"resolution": 1,
			"quality": 2
		},
		"ssao": {
			"ssao": 2,
			"half-resolution": true
		},
		"reflections": {
			"quality": 2,
			"static-quality": 1
		},
		"illumination": {
			"sdfgi": 2,
			"ssil": 2
		},
		"aa": {},
		"environment": {},
		"texture-filtering": {
			"anisotropic": 2
		}
	},
	"misc": {}
}
)";

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, so a comparison with non-empty text fails instead of throwing.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Compares two video groups through their encoded text. Login and misc are left at their defaults
// on both sides, so only the video values can make a difference.
bool SameVideo(const pkg::settings::settingsVideo& a, const pkg::settings::settingsVideo& b) {
    return pkg::settings::Encode(settings{{}, a, {}}).value() ==
           pkg::settings::Encode(settings{{}, b, {}}).value();
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name make the folder unique, so tests run in parallel do
        // not meet in one folder.
        folder = fs::temp_directory_path() /
                 ("settings_test_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run that was killed may have left a folder under a reused process id, so it
        // is cleared first. The settings file itself is not created: a test that writes none sees
        // a first start.
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = folder / "settings.json";
    }
    void TearDown() override {
        // The error codes keep the teardown from throwing. The owner's rights are added back
        // first, since a folder without them could not be emptied.
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder, ignored);
    }

    // A store over a record of the test's, reporting into `lines`.
    struct Holder {
        // The record is declared before the store because members are built in that order and the
        // store is constructed over it.
        settings record;
        Store store{record};
        std::vector<std::string> lines;
        Holder() {
            // The callback captures this holder's address, so a holder has to stay where it was
            // built and must not be copied or moved.
            store.SetReport([this](std::string_view line) { lines.emplace_back(line); });
        }
    };

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory is listed in no fixed order, so the names are sorted to be comparable with a
        // plain list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
    fs::path path;
};

TEST_F(SettingsFile, FirstStartWritesTheMediumPresetOwnerOnlyAndNoTemporary) {
    Holder holder;
    holder.store.LoadFrom(path.string());
    EXPECT_EQ(ReadAll(path), kMediumFile);
    // The streamed front() is evaluated only when the expectation fails, which means the list is
    // not empty then.
    EXPECT_TRUE(holder.lines.empty()) << holder.lines.front();
    EXPECT_EQ(Files(), std::vector<std::string>{"settings.json"});
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
#endif
    // A second load of the same record does nothing, even when the file changed meanwhile.
    WriteAll(path, R"({"video":{"screen":{"window":1}}})");
    holder.store.LoadFrom(path.string());
    // The file now says window 1, while the record still holds the preset's 2.
    EXPECT_EQ(holder.record.Video.Screen.Window, 2);
}

TEST_F(SettingsFile, PresetResetsVideoOnlyAndKeepsLoginAndModel) {
    WriteAll(path, R"({"auth":{"token":"t<&>","name":"Ann"},"video":{"aa":{"aa":7},)"
                   R"("environment":{"debug-draw":1}},"misc":{"player-model":"a/b.tscn"}})");
    Holder holder;
    holder.store.LoadFrom(path.string());
    // Asserted first, because the reset below proves something only if a value other than the
    // preset's was loaded.
    ASSERT_EQ(holder.record.Video.AA.AA, 7);
    holder.store.PresetMedium();
    EXPECT_TRUE(SameVideo(holder.record.Video, pkg::settings::MediumVideo()));
    EXPECT_EQ(holder.record.Auth.Token, "t<&>");
    EXPECT_EQ(holder.record.Misc.PlayerModel, "a/b.tscn");
    // No Save is called here: PresetMedium has written the file by itself.
    const std::string text = ReadAll(path);
    EXPECT_NE(text.find("\"token\": \"t\\u003c\\u0026\\u003e\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"player-model\": \"a/b.tscn\""), std::string::npos) << text;
}

// One row per kind of damaged or unusual file: what the record holds afterwards, the line on
// standard error, and whether the file was rewritten.
TEST_F(SettingsFile, ReadTable) {
    struct Case {
        std::string name;
        std::string text;
        // Expected fields, checked through a function of the record.
        std::function<bool(const settings&)> holds;
        std::string line; // prefix of the one line expected; empty for none
        bool rewritten;
    };
    // Holds when no video value and no token was taken from the file. An unreadable text leaves
    // zeros here, not the medium preset.
    const auto zero = [](const settings& record) {
        return SameVideo(record.Video, {}) && record.Auth.Token.empty();
    };
    // These 200000 bytes are well under the 1 MiB limit, so the file is refused for its content
    // and not its size. The reader has to get through 100000 open brackets without exhausting the
    // stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Broken syntax leaves the whole record at zero, even where valid members came before the
    // break. A value of the wrong type or out of range costs only that member, and the rest is
    // still read.
    const std::vector<Case> cases = {
        {"empty", "", zero, "settings Load: Unmarshal: json: ", false},
        {"list", "[]", zero, "settings Load: Unmarshal: json: cannot read array", false},
        {"truncated", R"({"video":{"screen":{"window":1,"scaling":3)", zero,
         "settings Load: Unmarshal: json: ", false},
        {"invalid utf-8", "{\"auth\":{\"name\":\"\xff\"},\"video\":{\"aa\":{\"aa\":1}}}", zero,
         "settings Load: Unmarshal: json: ", false},
        {"bom", "\xEF\xBB\xBF{\"video\":{\"aa\":{\"aa\":3}}}",
         [](const settings& record) { return record.Video.AA.AA == 3; }, "", false},
        {"wrong type skipped, rest read", R"({"video":{"screen":{"Window":"x","scaling":1}}})",
         [](const settings& record) {
             // The key "Window" matches in spite of its capital, its text value is skipped and the
             // field stays 0, yet `scaling` after it is read.
             return record.Video.Screen.Window == 0 && record.Video.Screen.Scaling == 1;
         },
         "settings Load: Unmarshal: json: cannot read string into field \"video.screen.window\"",
         false},
        {"group of the wrong type skipped",
         R"({"video":{"screen":[1,{"a":2}],"aa":{"aa":4}},"auth":{"token":"k"}})",
         [](const settings& record) { return record.Video.AA.AA == 4 && record.Auth.Token == "k"; },
         "settings Load: Unmarshal: json: cannot read array", false},
        {"1e999", R"({"video":{"aa":{"aa":1e999}}})", zero,
         "settings Load: Unmarshal: json: ", false},
        {"2^70", R"({"video":{"aa":{"aa":1180591620717411303424},"ssao":{"ssao":3}}})",
         [](const settings& record) {
             // 2^70 does not fit the 64-bit field, so the field stays 0 instead of wrapping or
             // being cut, and the next group is still read.
             return record.Video.AA.AA == 0 && record.Video.SSAO.SSAO == 3;
         },
         "settings Load: Unmarshal: json: number 1180591620717411303424 out of range", false},
        {"deep nesting", deep, zero, "settings Load: Unmarshal: json: cannot read array", false},
        {"duplicate keys, the later wins", R"({"video":{"aa":{"aa":1,"AA":5}}})",
         [](const settings& record) { return record.Video.AA.AA == 5; }, "", false},
        {"capital key", R"({"video":{"screen":{"Window":1}}})",
         [](const settings& record) { return record.Video.Screen.Window == 1; }, "", false},
        {"window only", R"({"video":{"screen":{"window":1}}})",
         [](const settings& record) {
             // Everything but the window is expected at zero, which shows that a load does not
             // fill absent members from the medium preset.
             settings expected;
             expected.Video.Screen.Window = 1;
             return SameVideo(record.Video, expected.Video) && record.Auth.Name.empty();
         },
         "", false},
        {"unknown members ignored", R"({"extra":{"a":[1]},"video":{"aa":{"aa":2,"b":true}}})",
         [](const settings& record) { return record.Video.AA.AA == 2; }, "", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        WriteAll(path, row.text);
        // Each row needs a new holder, since a record that was loaded once ignores further loads.
        Holder holder;
        holder.store.LoadFrom(path.string());
        EXPECT_TRUE(row.holds(holder.record));
        if (row.line.empty()) {
            EXPECT_TRUE(holder.lines.empty()) << holder.lines.front();
        } else {
            ASSERT_EQ(holder.lines.size(), 1U);
            EXPECT_EQ(holder.lines[0].substr(0, row.line.size()), row.line) << holder.lines[0];
        }
        // `rewritten` is false in every row: loading an existing file leaves its bytes alone,
        // however damaged they are.
        EXPECT_EQ(ReadAll(path) != row.text, row.rewritten);
    }
}

// What is at `path`, without reading through a link: a file's bytes, a link's target, a folder,
// a pipe.
std::string Entry(const fs::path& path) {
    // symlink_status describes the link itself. A status that followed links would report a
    // dangling one as nothing there.
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) {
        return "link to " + fs::read_symlink(path).string();
    }
    if (fs::is_directory(status)) {
        return "folder";
    }
    if (fs::is_fifo(status)) {
        return "pipe"; // opening it to read would wait for a writer
    }
    // The status already at hand is tested, so the path is not looked up again before the file is
    // read.
    return fs::exists(status) ? "file " + ReadAll(path) : "nothing";
}

TEST_F(SettingsFile, AFileThatCannotBeReadIsNeverReplaced) {
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string reason; // the end of the one load line, after the file's path
    };
    // Each row puts something at the settings path that exists but yields no text. The large token
    // is 1048576 characters by itself, so the JSON around it takes the file over the limit.
    const std::vector<Case> cases = {
        {"directory", [&] { fs::create_directory(path); }, ": not a regular file"},
        {"dangling link", [&] { fs::create_symlink(folder / "nowhere", path); },
         ": not a regular file"},
        {"over 1 MiB",
         [&] { WriteAll(path, "{\"auth\":{\"token\":\"" + std::string(1 << 20, 'a') + "\"}}"); },
         ": larger than 1 MiB"},
#ifndef _WIN32
        // A file that is there and fails as it is read, as one on a failing disk does: reading
        // address 0 of the process's own memory fails with EIO.
        {"an I/O error", [&] { fs::create_symlink("/proc/self/mem", path); },
         ": Input/output error"},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, ": not a regular file"},
#endif
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::error_code ignored;
        // Clears the entry of the row before. For a link this removes the link and not what it
        // points to.
        fs::remove_all(path, ignored);
        row.make();
        const std::string before = Entry(path);
        Holder holder;
        ASSERT_NO_THROW(holder.store.LoadFrom(path.string()));
        ASSERT_EQ(holder.lines.size(), 1U);
        EXPECT_EQ(holder.lines[0], "settings Load: read " + path.string() + row.reason);
        // The preset is held in memory only.
        EXPECT_TRUE(SameVideo(holder.record.Video, pkg::settings::MediumVideo()));
        // Changes the record so that a save would have new content to write. It must still be
        // refused, and it adds the second report line.
        holder.record.Video.Screen.Window = 1;
        EXPECT_FALSE(holder.store.Save());
        EXPECT_EQ(holder.lines.size(), 2U);
        EXPECT_EQ(Entry(path), before);
        EXPECT_EQ(Files(), std::vector<std::string>{"settings.json"});
    }
}

TEST_F(SettingsFile, AReaderThatThrowsCountsAsAFileThatCannotBeRead) {
    WriteAll(path, R"({"auth":{"token":"kept"}})");
    Holder holder;
    // Starts from the real file functions and swaps only the read, so a save that was wrongly let
    // through would really change the file and be noticed below.
    pkg::settings::FileSystem files = pkg::settings::SystemFiles();
    files.read = [](const std::string&, bool& missing) -> gd::Result<std::string> {
        // The flag is set before the throw on purpose: the store must not take the file for
        // missing, or it would treat this as a first start and write the preset over it.
        missing = true;
        throw std::bad_alloc();
    };
    // Has to come before LoadFrom, which is the call that uses the replaced read.
    holder.store.SetFileSystem(files);
    ASSERT_NO_THROW(holder.store.LoadFrom(path.string()));
    ASSERT_EQ(holder.lines.size(), 1U);
    EXPECT_EQ(holder.lines[0], "settings Load: read " + path.string() + ": std::bad_alloc");
    EXPECT_FALSE(holder.store.Save());
    EXPECT_EQ(ReadAll(path), R"({"auth":{"token":"kept"}})");
}

// A save never writes what the next start refuses to read: the file is at most kMaxFileSize
// bytes, the final line end counted.
TEST_F(SettingsFile, ASaveTheNextStartWouldRefuseKeepsTheOldFile) {
    Holder holder;
    holder.store.LoadFrom(path.string());
    // What the file takes besides the token's characters.
    holder.record.Auth.Token = "t";
    // Measured with a one-letter token and less one byte, so the key, the quotes and the final
    // line end around a token are counted in.
    const std::size_t base = pkg::settings::Encode(holder.record).value().size() - 1;
    ASSERT_LT(base, pkg::settings::kMaxFileSize);
    // The longest token that still fits. With a base of 600 bytes, for instance, it would be
    // 1048576 - 600 = 1047976 characters.
    const std::size_t room = pkg::settings::kMaxFileSize - base;
    struct Case {
        std::size_t token;
        bool saved;
    };
    // The rows sit exactly at the limit, one byte over and well over. The letter t needs no
    // escape, so each character adds exactly one byte.
    for (const Case row : {Case{room, true}, Case{room + 1, false}, Case{room + 6000, false}}) {
        SCOPED_TRACE(row.token);
        // In the second and third rows this is the full-sized file the first row saved, which a
        // refused save must leave in place.
        const std::string before = ReadAll(path);
        holder.lines.clear();
        holder.record.Auth.Token = std::string(row.token, 't');
        EXPECT_EQ(holder.store.Save(), row.saved);
        if (row.saved) {
            EXPECT_TRUE(holder.lines.empty()) << holder.lines.front();
            EXPECT_EQ(fs::file_size(path), pkg::settings::kMaxFileSize);
            // A fresh record reads the file back, which shows that a file of exactly the limit is
            // accepted by a start as well.
            Holder next;
            next.store.LoadFrom(path.string());
            EXPECT_TRUE(next.lines.empty()) << next.lines.front();
            EXPECT_EQ(next.record.Auth.Token.size(), row.token);
        } else {
            ASSERT_EQ(holder.lines.size(), 1U);
            EXPECT_EQ(holder.lines[0], "settings Save: " + path.string() + ": the settings take " +
                                           std::to_string(base + row.token) +
                                           " bytes, more than the 1048576 a start reads; the "
                                           "file is left as it was");
            EXPECT_EQ(ReadAll(path), before);
        }
        EXPECT_EQ(Files(), std::vector<std::string>{"settings.json"});
    }
}

#ifndef _WIN32
// The temporary a save writes before its rename stays behind when the process is killed in
// between; it holds the token. The next start removes such leftovers of its own, and nothing
// else in the folder.
TEST_F(SettingsFile, AStartRemovesTheTemporariesOfSavesThatWereCutShort) {
    // A process that has ended: its id names no running process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    // The child has to be reaped: until then it stays as a zombie and its id still counts as an
    // existing process.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    const std::string self = std::to_string(::getpid());
    // A process that runs until the test ends, and the test's parent: two that run.
    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string alive = std::to_string(running);
    const std::string parent = std::to_string(::getppid());
    WriteAll(path, R"({"auth":{"token":"kept"}})");
    // Lies beside the test's folder and is the target of a link below, to show that the cleanup
    // does not reach through links.
    const fs::path outside = folder.parent_path() / (folder.filename().string() + "_outside");
    fs::create_directories(outside);
    WriteAll(outside / "victim", "precious");
    struct Case {
        std::string name;
        bool removed;
        // The default leftover is a regular file holding a token, as a save cut short would leave.
        // Rows that need an old file, a link or a folder bring their own function.
        std::function<void(const fs::path&)> make = [](const fs::path& at) {
            WriteAll(at, R"({"auth":{"token":"secret"}})");
        };
    };
    // Only the exact name followed by a plain process id qualifies. No digits, a leading zero, a
    // trailing letter, a minus sign, a number beyond 64 bits or another base name leave the entry
    // alone, and so does a link or a folder under a well-formed name.
    const std::vector<Case> cases = {
        {"settings.json.tmp" + dead, true},
        {"settings.json.tmp" + self, true},
        // Another running game may be between its write and its rename.
        {"settings.json.tmp" + alive, false},
        // Process ids are reused: a temporary older than any save takes is stale whoever holds
        // its id now.
        {"settings.json.tmp" + parent, true,
         [](const fs::path& at) {
             WriteAll(at, "{}");
             // The time is set after the write, because writing would make the file new again. Two
             // hours of age outweigh the fact that the parent process is still running.
             fs::last_write_time(at, fs::file_time_type::clock::now() - std::chrono::hours(2));
         }},
        {"settings.json.tmp", false},
        {"settings.json.tmp0" + dead, false},
        {"settings.json.tmp" + dead + "x", false},
        {"settings.json.tmp99999999999999999999", false},
        {"settings.json.tmp-" + dead, false},
        {"colors.json.tmp" + dead, false},
        {"settings.json.bad", false},
        {"settings.json.tmp" + dead + "0", false,
         [&](const fs::path& at) { fs::create_symlink(outside / "victim", at); }},
        {"settings.json.tmp1" + dead, false,
         [&](const fs::path& at) { fs::create_directories(at / "inside"); }},
    };
    for (const Case& row : cases) {
        row.make(folder / row.name);
    }
    Holder holder;
    holder.store.LoadFrom(path.string());
    EXPECT_EQ(holder.record.Auth.Token, "kept");
    // The settings file itself stays too, so the list of expected names starts with it.
    std::vector<std::string> expected{"settings.json"};
    std::vector<std::string> lines;
    for (const Case& row : cases) {
        if (row.removed) {
            lines.push_back("settings Load: removed " + (folder / row.name).string() +
                            ", left by a save that was cut short");
        } else {
            expected.push_back(row.name);
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(), expected);
    // The order of the removals is not part of the contract, so both lists of lines are sorted
    // before they are compared.
    std::sort(holder.lines.begin(), holder.lines.end());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(holder.lines, lines);
    EXPECT_EQ(ReadAll(outside / "victim"), "precious");
    // This folder is not inside the fixture's own, so TearDown would not remove it.
    fs::remove_all(outside);
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
}
#endif

TEST_F(SettingsFile, AnUndecodableFileIsKeptAsideOnTheFirstSave) {
    // The text breaks off before its closing braces, so it cannot be decoded, yet it still holds a
    // token worth keeping.
    const std::string broken = R"({"auth":{"token":"keep me")";
    WriteAll(path, broken);
    Holder holder;
    holder.store.LoadFrom(path.string());
    // The load alone neither replaces nor copies the broken file; the copy is made when the first
    // save is about to overwrite it.
    EXPECT_EQ(ReadAll(path), broken);
    ASSERT_TRUE(holder.store.Save());
    EXPECT_EQ(ReadAll(folder / "settings.json.bad"), broken);
    // One line comes from the failed load and one from the save that names the copy.
    EXPECT_EQ(holder.lines.size(), 2U);
    EXPECT_NE(holder.lines.back().find("settings.json.bad"), std::string::npos);
    // Only once: a second save replaces the file and leaves the kept bytes alone.
    holder.record.Video.AA.AA = 1;
    ASSERT_TRUE(holder.store.Save());
    EXPECT_EQ(ReadAll(folder / "settings.json.bad"), broken);
    EXPECT_EQ(holder.lines.size(), 2U);
}

TEST_F(SettingsFile, TheUndecodableFileIsKeptUnderAFreeNameAndTheSaveGoesOn) {
    const std::string broken = R"({"auth":{"token":"keep me")";
    // `make` prepares what is in the way, `refused` is the name ending whose write fails, and
    // `kept_as` is the name the copy should end up with.
    struct Case {
        std::string name;
        std::function<void()> make;
        // A replace of a name ending so fails, as a copy that cannot be written does.
        std::string refused;
        std::string kept_as;
    };
    // The names are tried in order: .bad, then .bad.1, then .bad.2. A name that is taken and a
    // name that cannot be written are both passed over, and whatever holds a taken name stays.
    const std::vector<Case> cases = {
        {"an earlier copy", [&] { WriteAll(folder / "settings.json.bad", "earlier"); }, "",
         "settings.json.bad.1"},
        {"a folder in the way", [&] { fs::create_directories(folder / "settings.json.bad" / "x"); },
         "", "settings.json.bad.1"},
        {"a copy that cannot be written", [] {}, ".bad", "settings.json.bad.1"},
        {"two names taken",
         [&] {
             WriteAll(folder / "settings.json.bad", "earlier");
             WriteAll(folder / "settings.json.bad.1", "older");
         },
         "", "settings.json.bad.2"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Every row starts from an empty folder, since copies left by the row before would take
        // the names this row expects to be free.
        fs::remove_all(folder);
        fs::create_directories(folder);
        WriteAll(path, broken);
        row.make();
        Holder holder;
        pkg::settings::FileSystem files = pkg::settings::SystemFiles();
        // `system` copies the real function before the member is assigned. Calling files.replace
        // from inside would not be a way to reach the original once it is replaced.
        files.replace = [&, system = files.replace](const std::string& target,
                                                    std::string_view text) -> gd::Result<void> {
            // Matches by ending, so ".bad" is refused while "settings.json.bad.1" and the settings
            // file itself go through to the real function.
            if (!row.refused.empty() && target.ends_with(row.refused)) {
                return gd::Error("write " + target + ": Permission denied");
            }
            return system(target, text);
        };
        holder.store.SetFileSystem(files);
        holder.store.LoadFrom(path.string());
        holder.record.Auth.Token = "signed in";
        ASSERT_TRUE(holder.store.Save());
        EXPECT_EQ(ReadAll(folder / row.kept_as), broken);
        // The player has to be able to find the copy, so the last line names the file it was kept
        // as.
        EXPECT_NE(holder.lines.back().find(row.kept_as), std::string::npos) << holder.lines.back();
        EXPECT_NE(ReadAll(path).find("signed in"), std::string::npos);
        // Applies to the two rows that put a file under .bad beforehand. In the others that name
        // is a folder or was never written.
        if (fs::is_regular_file(folder / "settings.json.bad") && row.refused.empty()) {
            EXPECT_EQ(ReadAll(folder / "settings.json.bad"), "earlier") << "never replaced";
        }
    }
}

TEST_F(SettingsFile, ACopyNoNameCouldTakeHoldsTheSaveUntilOneCan) {
    const std::string broken = R"({"auth":{"token":"keep me")";
    WriteAll(path, broken);
    Holder holder;
    // Captured by reference, so changing it later also changes the behaviour of the functions
    // already handed to the store.
    bool refusing = true;
    pkg::settings::FileSystem files = pkg::settings::SystemFiles();
    files.replace = [&, system = files.replace](const std::string& target,
                                                std::string_view text) -> gd::Result<void> {
        // Lets only the settings file itself be written. If the save went on after failing to keep
        // a copy, the file would really be replaced and the check on its bytes would fail.
        if (refusing && target != path.string()) {
            return gd::Error("write " + target + ": No space left on device");
        }
        return system(target, text);
    };
    holder.store.SetFileSystem(files);
    holder.store.LoadFrom(path.string());
    holder.record.Auth.Token = "signed in";
    EXPECT_FALSE(holder.store.Save()) << "the only copy of the bytes is the file itself";
    EXPECT_EQ(ReadAll(path), broken);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(holder.lines.back().rfind("settings Save: keeping the undecodable file: ", 0), 0U)
        << holder.lines.back();
    refusing = false;
    // The failed attempt did not end the store's duty to keep the bytes: the next save tries the
    // copy again before it writes.
    ASSERT_TRUE(holder.store.Save()) << "a later save keeps the copy and writes the file";
    EXPECT_EQ(ReadAll(folder / "settings.json.bad"), broken);
    EXPECT_NE(ReadAll(path).find("signed in"), std::string::npos);
}

TEST_F(SettingsFile, TheLineOfABrokenFileNeverQuotesTheToken) {
    // The text ends inside the token, so a parser that quoted the place of the error would put the
    // token into the report.
    WriteAll(path, R"({"auth":{"token":"s3cr3t-t0ken)");
    Holder holder;
    holder.store.LoadFrom(path.string());
    ASSERT_EQ(holder.lines.size(), 1U);
    EXPECT_EQ(holder.lines[0].rfind("settings Load: Unmarshal: json: ", 0), 0U) << holder.lines[0];
    EXPECT_EQ(holder.lines[0].find("s3cr3t"), std::string::npos) << holder.lines[0];
}

TEST_F(SettingsFile, SavingANeverLoadedRecordWritesNothing) {
    Holder holder;
    holder.store.Logout();
    holder.store.SetPlayerModel("x/y.tscn");
    EXPECT_FALSE(holder.store.Save());
    EXPECT_TRUE(Files().empty());
    // Logout, SetPlayerModel and Save each tried to write and reported one line, so the changing
    // calls are held to the same rule as a direct save.
    EXPECT_EQ(holder.lines.size(), 3U);
    EXPECT_EQ(holder.lines[0], "settings Save: the settings were never loaded; nothing written");
}

TEST_F(SettingsFile, AFailedReplacementLeavesTheOldFileIdentical) {
    Holder holder;
    holder.store.LoadFrom(path.string());
    // The first load wrote the preset, and these bytes are put back for the second half of the
    // test.
    const std::string before = ReadAll(path);
    // The real rename fails when the target turned into a non-empty folder meanwhile.
    fs::remove(path);
    // The inner folder matters: a file cannot be renamed over a folder, and the check below that
    // it is still there shows that nothing was cleared to make way.
    fs::create_directories(path / "inside");
    holder.record.Auth.Token = "new";
    EXPECT_FALSE(holder.store.Save());
    ASSERT_EQ(holder.lines.size(), 1U);
    EXPECT_EQ(holder.lines[0].rfind("rename ", 0), 0U) << holder.lines[0];
    EXPECT_TRUE(fs::is_directory(path / "inside"));
    // Besides the folder now at the settings path nothing is left, so the temporary of the failed
    // save was removed.
    EXPECT_EQ(Files(), std::vector<std::string>{"settings.json"});

    // And through the seam: a failing writer leaves the bytes on disk as they were.
    fs::remove_all(path);
    WriteAll(path, before);
    pkg::settings::FileSystem failing = pkg::settings::SystemFiles();
    failing.replace = [](const std::string& target, std::string_view) -> gd::Result<void> {
        return gd::Error("rename " + target + ": Input/output error");
    };
    // The functions can be exchanged after a load. The record stays loaded, so this save gets as
    // far as the failing replace.
    holder.store.SetFileSystem(failing);
    EXPECT_FALSE(holder.store.Save());
    EXPECT_EQ(ReadAll(path), before);
}

TEST_F(SettingsFile, RandomRecordsRoundTrip) {
    // The fixed seed gives the same records on every run, so a failure can be repeated.
    std::mt19937_64 random(34);
    // Covers the empty text, a quote, the characters the encoder escapes, letters outside ASCII, a
    // backslash with a tab, and a bare control character.
    const std::vector<std::string> texts = {"", "a\"b", "<tag>&", "Zoë 東京", "\\n\t", "tok\x01"};
    const auto text = [&] { return texts[random() % texts.size()]; };
    // Zero, small, negative and full 64-bit values are each drawn about a quarter of the time, so
    // unset members and extreme values both turn up often.
    const auto number = [&]() -> std::int64_t {
        switch (random() % 4) {
        case 0:
            return 0;
        case 1:
            return static_cast<std::int64_t>(random() % 10);
        case 2:
            // The cast comes before the minus: the generator returns an unsigned number, and
            // negating that would wrap around instead of giving a small negative value.
            return -static_cast<std::int64_t>(random() % 1000);
        default:
            return static_cast<std::int64_t>(random());
        }
    };
    for (int round = 0; round < 200; ++round) {
        settings record;
        record.Auth = {text(), text(), text()};
        auto& video = record.Video;
        video.Screen = {number(), number(), number(), number(), number(), number()};
        video.Shadows = {number(), number(), number(), random() % 2 == 0};
        video.SSAO = {number(), random() % 2 == 0};
        video.Reflections = {number(), number()};
        video.Illumination = {number(), number()};
        video.AA = {number()};
        video.Environment = {random() % 2 == 0, random() % 2 == 0, random() % 2 == 0, number()};
        video.TextureFiltering = {number()};
        record.Misc = {text()};
        const std::string encoded = pkg::settings::Encode(record).value();
        settings decoded;
        ASSERT_TRUE(pkg::settings::Decode(encoded, decoded)) << encoded;
        // Encoding the decoded record again compares all its written members at once. The token is
        // also compared directly, since a loss in Encode itself would look the same in both texts.
        EXPECT_EQ(pkg::settings::Encode(decoded).value(), encoded);
        EXPECT_EQ(decoded.Auth.Token, record.Auth.Token);
        // Whatever the texts contain, these three characters must appear only in their escaped
        // form.
        EXPECT_EQ(encoded.find_first_of("<>&"), std::string::npos) << encoded;
    }
}

// A refused path falls back to the default model and sets the flag. An empty one also gives the
// default but is not refused, because it only means that nothing was chosen.
TEST(PlayerModelPath, OnlyPlainScenesBelowTheModelFolder) {
    struct Case {
        std::string saved;
        std::string expected;
        bool refused;
    };
    const std::string fallback(pkg::settings::kDefaultPlayerModel);
    // Refused are steps upwards, even in the middle of a path, absolute paths, backslashes,
    // schemes, other file types, a bare extension and an embedded zero byte. That last row passes
    // its length of 8, since the literal would otherwise end at the zero and become "a".
    const std::vector<Case> cases = {
        {"", fallback, false},
        {"tamsel/player_tamsel.tscn", "tamsel/player_tamsel.tscn", false},
        {"other/x.tscn", "other/x.tscn", false},
        {"../secret.tscn", fallback, true},
        {"a/../../b.tscn", fallback, true},
        {"/etc/x.tscn", fallback, true},
        {"a\\b.tscn", fallback, true},
        {"user://x.tscn", fallback, true},
        {"model.glb", fallback, true},
        {".tscn", fallback, true},
        {std::string("a\0b.tscn", 8), fallback, true},
    };
    for (const Case& row : cases) {
        // Reset for every row, so a refusal in one row cannot carry over into the next.
        bool refused = false;
        EXPECT_EQ(pkg::settings::PlayerModelPath(row.saved, &refused), row.expected) << row.saved;
        EXPECT_EQ(refused, row.refused) << row.saved;
    }
}

} // namespace
} // namespace file_cases
