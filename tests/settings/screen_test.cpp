// The settings screen over the game's own scene: each control driven as a player would, the
// record, the file and the preset button, the two keys, and broken wiring quitting the game.
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "core/variant_ops.h"
#include "internal/classcall.h"
#include "internal/gdclass/gdclass.h"
#include "pkg/nodes/nodes.h"
#include "pkg/settings/gosettings.h"
#include "support/engine_session.h"
#include "support/project_file.h"
#include "testing.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace screen_cases {
namespace {

namespace fs = std::filesystem;
using fakeengine::Object;
using fakeengine::Variant;

// A file that cannot be opened gives an empty string, not an error. A check that some key is
// absent therefore also passes when there is no file, and only checks for present text prove that
// one was written.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fresh engine and library for each test, so nothing one test leaves behind (a quit asked for,
// a screen's state, a failure) reaches the next whatever their order; each test writes its own
// file, instances the settings scene as the main menu does, and frees it again. The copy of the
// game is only read, so the suite shares it.
class SettingsScreen : public ::testing::Test {
protected:
    // Runs once for the whole suite because copying the game is the slow part. The process id in
    // the name keeps test processes running side by side apart, and the remove_all clears what an
    // earlier process with the same id may have left.
    static void SetUpTestSuite() {
        // A copy of the game whose project file names no main scene: the screen is the one scene.
        project =
            fs::temp_directory_path() / ("settings_screen_game_" + std::to_string(::getpid()));
        fs::remove_all(project);
        const fs::path game = fs::path(GD_SOURCE_DIR) / "game";
        fs::copy(game, project, fs::copy_options::recursive);
        // Must follow the recursive copy, which has just brought over the game's own project file
        // that this call replaces.
        support::CopyProjectFile(game / "project.godot", project / "project.godot");
    }
    static void TearDownTestSuite() {
        // With an error code, remove_all does not throw when something cannot be deleted, so
        // cleaning up cannot fail the suite.
        std::error_code ignored;
        fs::remove_all(project, ignored);
    }
    void SetUp() override {
        user = fs::temp_directory_path() / ("settings_screen_" + std::to_string(::getpid()));
        // Emptied before every test, because whether the settings file exists decides what the
        // screen does at its start: it writes the preset when there is none and keeps the file
        // when there is one.
        fs::remove_all(user);
        fs::create_directories(user);
        file = user / "settings.json";
        fakeengine::Options options;
        options.project_dir = project.string();
        options.user_dir = user.string();
        session = std::make_unique<fakeengine::testing::Session>(std::move(options));
        support::StartLibrary(*session);
        // A fatal assertion inside a helper returns from the helper alone. This check stops SetUp
        // as well, so no engine is started on a library that failed to load.
        ASSERT_FALSE(HasFatalFailure());
        session->initialize();
        session->start();
        // The class has to be registered before any test instances the settings scene, since the
        // scene's root is expected to carry a GoSettings value.
        ASSERT_TRUE(gd::gdclass::Register<pkg::settings::GoSettings>());
        session->frame();
    }
    void TearDown() override {
        // Null when the test never called Start or Start failed early; then there is nothing to
        // free.
        if (screen != nullptr) {
            gd::Node(screen).queue_free();
            // The call reaches the engine at the first frame's end, the deletion at the next.
            session->frames(2);
        }
        // Read while the session still exists, and after the screen was freed, so that failures
        // raised by freeing it count too.
        EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
        // Teardown runs in the reverse order of SetUp: the screen goes before its class is
        // unregistered, the class before the engine finishes, and the library is stopped before
        // the session object is destroyed.
        gd::gdclass::UnregisterAll();
        session->finish();
        session->deinitialize();
        session->unload();
        support::StopLibrary(*session);
        session.reset();
        std::error_code ignored;
        fs::remove_all(user, ignored);
    }

    // The settings scene under the root window, its ready step run.
    void Start() {
        // The assertions here return only from Start, so a test carries on after a failed one;
        // screen then stays null unless the scene was already found under the root.
        const gd::PackedScene scene =
            gd::classdb::Resource::Load<gd::PackedScene>("res://scenes/ui/settings.tscn");
        ASSERT_FALSE(scene.is_null());
        const gd::Node node =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        ASSERT_FALSE(node.is_null());
        gd::Node(session->root())
            .add_child(node, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        session->frame();
        screen = session->target(U"/root/Settings");
        ASSERT_NE(screen, nullptr);
        // Checks that the node has an extension value behind it. Without one, the scene's root
        // would be a plain engine node and Settings() would have nothing to return.
        ASSERT_NE(gd::internal::FindExtensionInstance(screen).first, nullptr);
    }

    Object* Control(std::u32string_view name) {
        // The % prefix is the engine's lookup by scene-unique name, so Control(U"AA-AA") asks for
        // "%AA-AA" and keeps working when a control moves to another row of the scene.
        return session->target(U"%" + std::u32string(name));
    }

    // The GoSettings value behind the scene's root.
    pkg::settings::GoSettings& Settings() {
        const auto [instance, class_name] = gd::internal::FindExtensionInstance(screen);
        EXPECT_EQ(class_name, "GoSettings");
        // The function returns a reference, so ASSERT macros, which return nothing, cannot be used
        // here. Throwing ends the test instead of binding a reference to null.
        if (instance == nullptr) {
            throw std::runtime_error("the scene's root is no GoSettings");
        }
        // The reference points into the live instance, so it must not be used after the screen is
        // freed.
        return *static_cast<pkg::settings::GoSettings*>(instance);
    }

    std::string Call(Object* self, std::string_view method) {
        // The caller owns the variant it gets back. It is turned into text first and destroyed
        // after, so results can be compared as strings: an index of 2 reads "2", a flag "true",
        // and a call with no result gives the empty string.
        Variant result = session->call(self, method);
        std::string text = result.type == fakeengine::Nil
                               ? ""
                               : fakeengine::to_utf8(fakeengine::variant_stringify(result, "test"));
        fakeengine::variant_destroy(result, "test");
        return text;
    }
    void Show() {
        Variant result = session->call(screen, "show");
        fakeengine::variant_destroy(result, "test");
    }

    // Shared by all tests of the suite, hence static, while the members below are made anew for
    // each test.
    static inline fs::path project;
    std::unique_ptr<fakeengine::testing::Session> session;
    fs::path user;
    fs::path file;
    // Borrowed from the scene tree, never deleted directly; TearDown queues it to be freed.
    Object* screen = nullptr;
};

TEST_F(SettingsScreen, FirstStartWritesThePresetAndEveryControlShowsIt) {
    Start();
    // SetUp left the user directory empty, so the file can only come from the screen's own start.
    ASSERT_TRUE(fs::exists(file));
    const auto& video = Settings().Settings.Video;
    EXPECT_EQ(video.Screen.Window, 2);
    EXPECT_EQ(Call(Control(U"ScreenWindow"), "get_selected"), "2");
    EXPECT_EQ(Call(Control(U"ScreenScaling"), "get_selected"), "2");
    EXPECT_EQ(Call(Control(U"ReflectionsStaticQuality"), "get_selected"), "1");
    EXPECT_EQ(Call(Control(U"SSAOHalfResolution"), "is_pressed"), "true");
    EXPECT_EQ(Call(Control(U"ShadowsHQSun"), "is_pressed"), "false");
    // A limit of 0 frames is shown as words, not as the number.
    EXPECT_EQ(Call(Control(U"ScreenMaxFPSLabel"), "get_text"), "No limit");
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(SettingsScreen, ReadyOnAnExistingFileWritesNothing) {
    // Written on one line, while the encoder indents with tabs. Any save, even of unchanged
    // values, would reformat the text, so equal bytes prove that nothing was written.
    const std::string text =
        "{\"auth\":{\"name\":\"Ann\"},\"video\":{\"screen\":{\"window\":7,\"max-fps\":90}}}";
    std::ofstream(file, std::ios::binary) << text;
    Start();
    EXPECT_EQ(ReadAll(file), text);
    EXPECT_EQ(Call(Control(U"LabelName"), "get_text"), "Ann");
    // Index 7 is no row of the window table: the control shows the row marked other.
    EXPECT_EQ(Call(Control(U"ScreenWindow"), "get_selected"), "0");
    // Showing the fallback row must not feed back into the record: the control stands at 0 while
    // the stored value stays 7, so a later save does not lose it.
    EXPECT_EQ(Settings().Settings.Video.Screen.Window, 7);
    EXPECT_EQ(Call(Control(U"ScreenMaxFPSLabel"), "get_text"), "90");
}

TEST_F(SettingsScreen, EachControlStoresSavesAndKeepsTheRest) {
    Start();
    Show();
    ASSERT_TRUE(session->select(Control(U"ScreenWindow"), 1));
    ASSERT_TRUE(session->select(Control(U"AA-AA"), 8));
    ASSERT_TRUE(session->toggle(Control(U"EnvironmentBloom")));
    ASSERT_TRUE(session->select(Control(U"EnvironmentDebugDraw"), 1));
    // A reference into the live record, so the checks below see the new values without fetching it
    // again. They hold before any frame has run: handlers store at once and only the write to disk
    // waits.
    const auto& video = Settings().Settings.Video;
    EXPECT_EQ(video.Screen.Window, 1);
    EXPECT_EQ(video.AA.AA, 8);
    EXPECT_TRUE(video.Environment.Bloom);
    EXPECT_EQ(video.Environment.DebugDraw, 1);
    // Written once, at the end of the frame.
    EXPECT_EQ(ReadAll(file).find("\"bloom\""), std::string::npos);
    session->frame();
    const std::string text = ReadAll(file);
    // The comma matters: without it, "window": 1 would also match values such as 10.
    EXPECT_NE(text.find("\"window\": 1,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"aa\": {\n\t\t\t\"aa\": 8\n\t\t}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"bloom\": true"), std::string::npos) << text;
    EXPECT_NE(text.find("\"debug-draw\": 1"), std::string::npos) << text;
}

TEST_F(SettingsScreen, TheSliderRoundsShowsTheLimitAndRefusesNonNumbers) {
    Start();
    Show();
    Object* slider = Control(U"ScreenMaxFPS");
    // Halves round up here, 59.5 to 60, and the label shows the rounded number and not the
    // slider's own.
    ASSERT_TRUE(session->slide(slider, 59.5));
    EXPECT_EQ(Settings().Settings.Video.Screen.MaxFPS, 60);
    EXPECT_EQ(Call(Control(U"ScreenMaxFPSLabel"), "get_text"), "60");
    ASSERT_TRUE(session->slide(slider, 0));
    EXPECT_EQ(Settings().Settings.Video.Screen.MaxFPS, 0);
    EXPECT_EQ(Call(Control(U"ScreenMaxFPSLabel"), "get_text"), "No limit");
    session->frame();
    // 0 is the zero value, so the encoder drops the key instead of writing "max-fps": 0.
    EXPECT_EQ(ReadAll(file).find("\"max-fps\""), std::string::npos);
    // The handler itself refuses what no integer can hold.
    testing::internal::CaptureStderr();
    // Called directly, since these values are meant for the handler's own check. NaN compares
    // false with every number and 1e300 lies far above the largest 64-bit integer, about 9.2e18,
    // so converting either one would be undefined behaviour. The limit stays at the 0 stored
    // above.
    Settings().OnSlider(std::numeric_limits<double>::quiet_NaN());
    Settings().OnSlider(1e300);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Settings().Settings.Video.Screen.MaxFPS, 0);
    EXPECT_NE(errors.find("fnSlider: value nan is not a frame limit"), std::string::npos) << errors;
}

TEST_F(SettingsScreen, ThePresetButtonRefreshesEveryControlAndKeepsTheLogin) {
    // Every video value here differs from the preset, and the window is left out: aa must go from
    // 3 to 0, hq-sun from true to false, and window must become 2. The token and the model stand
    // outside the video group and must survive.
    const std::string text = "{\"auth\":{\"token\":\"secret\",\"name\":\"Ann\"},\"video\":{\"aa\":"
                             "{\"aa\":3},\"shadows\":{\"hq-sun\":true}},\"misc\":{\"player-model\":"
                             "\"x/y.tscn\"}}";
    std::ofstream(file, std::ios::binary) << text;
    Start();
    Show();
    EXPECT_EQ(Call(Control(U"AA-AA"), "get_selected"), "3");
    EXPECT_EQ(Call(Control(U"ShadowsHQSun"), "is_pressed"), "true");
    ASSERT_TRUE(session->press(Control(U"ButtonPresetMedium")));
    // Checked before the frame runs, so the button itself has to refresh the controls; they do not
    // wait for the save.
    EXPECT_EQ(Call(Control(U"AA-AA"), "get_selected"), "0");
    EXPECT_EQ(Call(Control(U"ShadowsHQSun"), "is_pressed"), "false");
    EXPECT_EQ(Call(Control(U"ScreenWindow"), "get_selected"), "2");
    const auto& record = Settings().Settings;
    EXPECT_EQ(record.Auth.Token, "secret");
    EXPECT_EQ(record.Misc.PlayerModel, "x/y.tscn");
    EXPECT_FALSE(record.Video.Shadows.HQSun);
    session->frame();
    const std::string saved = ReadAll(file);
    EXPECT_NE(saved.find("\"token\": \"secret\""), std::string::npos) << saved;
    // The preset's false is omitted on writing, so the key disappears altogether, which also shows
    // that the old file was replaced and not merged with.
    EXPECT_EQ(saved.find("hq-sun"), std::string::npos) << saved;
    EXPECT_EQ(Settings().GetPlayerModel(), "x/y.tscn");
}

TEST_F(SettingsScreen, LogoutAndExitButtons) {
    std::ofstream(file, std::ios::binary) << "{\"auth\":{\"token\":\"t\",\"name\":\"Ann\"}}";
    Start();
    Show();
    ASSERT_TRUE(session->press(Control(U"ButtonLogout")));
    // The record loses the token at once. The file follows at the end of the frame, where an empty
    // token is omitted like any other zero value.
    EXPECT_EQ(Settings().Settings.Auth.Token, "");
    session->frame();
    EXPECT_EQ(ReadAll(file).find("\"token\""), std::string::npos);
    // The label keeps the old name until the screen is made again.
    EXPECT_EQ(Call(Control(U"LabelName"), "get_text"), "Ann");
    EXPECT_EQ(Settings().AuthGetToken(), "");
    ASSERT_TRUE(session->press(Control(U"ButtonExit")));
    // This button hides the screen and leaves its node in the tree, so TearDown still has it to
    // free.
    EXPECT_EQ(Call(screen, "is_visible"), "false");
}

TEST_F(SettingsScreen, ResetPreviewsDeletesThePictureCacheOnly) {
    // Two levels with a picture at the bottom, so the handler has to delete recursively; removing
    // an empty directory would not be enough.
    fs::create_directories(user / "previews" / "heads");
    std::ofstream(user / "previews" / "heads" / "a.png") << "png";
    Start();
    Show();
    ASSERT_TRUE(session->press(Control(U"ButtonResetPreviews")));
    EXPECT_FALSE(fs::exists(user / "previews"));
    EXPECT_TRUE(fs::exists(file));
}

// The two keys, as the engine's shortcut-input stage hands them over.
TEST_F(SettingsScreen, FullscreenTogglesAndSavesAndThePauseKeyClosesOnlyAVisibleScreen) {
    Start();
    fakeengine::Engine& engine = session->engine();
    // Builds an action event by hand and gives it to the handler directly, so only the handler's
    // own decision is tested. The event starts without a name and unpressed; both properties are
    // set before it is handed over, and it is destroyed afterwards because no one else takes it.
    const auto press = [&](std::u32string_view action) {
        Object* event = engine.construct(*engine.find_class("InputEventAction"), "test");
        Variant key{};
        Variant value{};
        fakeengine::variant_set_name(key, U"action");
        fakeengine::variant_set_name(value, action);
        Variant result = session->call(event, "set", {&key, &value});
        fakeengine::variant_destroy(result, "test");
        // Both name variants are released before they are filled again below, since overwriting
        // them would lose the names they hold. The boolean set later holds no storage and needs no
        // destroy.
        fakeengine::variant_destroy(key, "test");
        fakeengine::variant_destroy(value, "test");
        fakeengine::variant_set_name(key, U"pressed");
        fakeengine::variant_set_boolean(value, true);
        result = session->call(event, "set", {&key, &value});
        fakeengine::variant_destroy(result, "test");
        fakeengine::variant_destroy(key, "test");
        Settings().ShortcutInput(gd::InputEvent(event));
        engine.destroy_object(event, "test");
    };
    // The preset's window index is the starting point: the key takes it from 2 to 0, and pressing
    // it again brings it back to 2.
    ASSERT_EQ(Settings().Settings.Video.Screen.Window, 2);
    press(U"fullscreen");
    EXPECT_EQ(Settings().Settings.Video.Screen.Window, 0);
    session->frame();
    // Index 0 is the zero value, so the saved file has no window key at all while that choice is
    // active.
    EXPECT_EQ(ReadAll(file).find("\"window\""), std::string::npos);
    press(U"fullscreen");
    EXPECT_EQ(Settings().Settings.Video.Screen.Window, 2);
    session->frame();
    EXPECT_NE(ReadAll(file).find("\"window\": 2"), std::string::npos);
    // The control is not refreshed by the key.
    EXPECT_EQ(Call(Control(U"ScreenWindow"), "get_selected"), "2");

    // Hidden: the key is left for the pause menu beneath.
    press(U"menu_pause");
    EXPECT_EQ(Call(screen, "is_visible"), "false");
    // The same key as above, now with the screen visible, so this time the handler has to close
    // it.
    Show();
    press(U"menu_pause");
    EXPECT_EQ(Call(screen, "is_visible"), "false");
}

// Broken wiring: each missing node is logged with its own text and the game quits with the
// error code.
TEST_F(SettingsScreen, BrokenWiringIsLoggedAndQuits) {
    struct Case {
        std::string path; // below the scene's root, removed before it enters the tree
        std::string logged;
    };
    // Each text is searched for as a part of the log, so a row may give just the piece that tells
    // its node apart, as "ButtonReset" does for ButtonResetPreviews.
    const std::vector<Case> cases = {
        {"UI/Panel/Rows/Buttons/ButtonExit", "ButtonOnPressed ButtonExit"},
        {"UI/Panel/Rows/LabelName", "LabelName: GetNodeOrNull is nil"},
        {"UI/Panel/Rows/Buttons/ButtonResetPreviews", "ButtonOnPressed ButtonReset"},
        {"UI/Panel/Rows/RowAAAA/AA-AA", "initOption: AA-AA: GetNodeOrNull is nil"},
        {"UI/Panel/Rows/RowShadowsHQSun/ShadowsHQSun",
         "initCheckbox: ShadowsHQSun: GetNodeOrNull is nil"},
        {"UI/Panel/Rows/RowScreenMaxFPS/ScreenMaxFPS",
         "initHSlider: ScreenMaxFPS: GetNodeOrNull is nil"},
        {"UI/Panel/Rows/RowScreenMaxFPS/ScreenMaxFPSLabel", "ScreenMaxFPSLabel"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        // Loaded again each time: a resource unused for a frame is released.
        const gd::PackedScene scene =
            gd::classdb::Resource::Load<gd::PackedScene>("res://scenes/ui/settings.tscn");
        ASSERT_FALSE(scene.is_null());
        const gd::Node node =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        // The scene is not in the tree yet, so the node is reached by its path below the scene's
        // root and not through Control, which looks from the running session.
        const gd::Node missing = pkg::nodes::ChildAt(node, row.path);
        ASSERT_FALSE(missing.is_null());
        // Destroyed before the scene enters the tree, because ready looks its nodes up on entry;
        // removing one later would leave the wiring complete.
        session->engine().destroy_object(static_cast<Object*>(missing.engine_pointer()), "test");
        testing::internal::CaptureStdout();
        gd::Node(session->root())
            .add_child(node, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        // No frame runs between add_child and this line, so ready has to do its work inside that
        // call for its log to be captured. The log goes to standard output, unlike the settings
        // store's messages, which the other tests capture from standard error.
        const std::string logged = testing::internal::GetCapturedStdout();
        EXPECT_NE(logged.find(row.logged), std::string::npos) << logged;
        EXPECT_NE(logged.find("ERROR"), std::string::npos) << logged;
        EXPECT_TRUE(session->quit_requested());
        EXPECT_EQ(session->exit_code(), 1);
        // This loop never sets screen, so TearDown would not free the scene. The two frames let
        // the deletion finish before the next row adds its own copy under the root.
        node.queue_free();
        session->frames(2);
    }
}

// The lines of a captured standard error that begin with `prefix`.
std::vector<std::string> LinesStarting(const std::string& text, std::string_view prefix) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // The last line may lack a newline: find then gives npos and min turns it into the text's
        // end. For "a\nb" the lines are 0 to 1 and 2 to 3, after which start is 4 and the loop
        // ends.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (line.starts_with(prefix)) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

// A settings file on a failing disk: reading it fails with an I/O error (here a link to the
// process's own memory, whose address 0 fails so). The screen still comes up whole with the
// preset, says so once, and no change the player makes replaces the file.
TEST_F(SettingsScreen, AFileThatFailsToReadIsReportedOnceAndNeverReplaced) {
    // Must exist before Start, which is what reads the file.
    fs::create_symlink("/proc/self/mem", file);
    testing::internal::CaptureStderr();
    Start();
    Show();
    // Ready ran to its last step: the frame-limit label is set and every control is wired.
    EXPECT_EQ(Call(Control(U"ScreenMaxFPSLabel"), "get_text"), "No limit");
    EXPECT_EQ(Call(Control(U"ScreenWindow"), "get_selected"), "2");
    ASSERT_TRUE(session->select(Control(U"ScreenWindow"), 1));
    EXPECT_EQ(Settings().Settings.Video.Screen.Window, 1);
    session->frame();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(session->quit_requested());
    // Comparing the whole list checks the wording and that there is exactly one such line.
    EXPECT_EQ(
        LinesStarting(errors, "settings Load"),
        std::vector<std::string>{"settings Load: read " + file.string() + ": Input/output error"})
        << errors;
    EXPECT_EQ(LinesStarting(errors, "settings Save").size(), 1U) << errors;
    // Renaming a new file over the path would replace the link by a plain file, so a link that
    // still stands shows that no save went through.
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), "/proc/self/mem");
    // The link is the directory's single entry, so the refused save left no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(user), fs::directory_iterator()), 1);
}

// A file just under what a start reads grows past it when the screen saves it tab-indented: the
// save is refused, so the file the next start reads is still the one it read.
TEST_F(SettingsScreen, AChangeThatWouldOutgrowWhatAStartReadsKeepsTheFile) {
    const std::string head = R"({"auth":{"token":")";
    const std::string tail = R"("},"video":{"screen":{"window":1}}})";
    // Sized from the outside in: the token is as long as needed to make the whole text 1048461
    // bytes, 115 below the limit of 1048576. The encoder's newlines, tabs and empty sections add
    // more than that.
    const std::string text = head + std::string(1048461 - head.size() - tail.size(), 'k') + tail;
    ASSERT_EQ(text.size(), 1048461U);
    {
        // Proves the premise before the screen is involved: the compact text decodes, and the same
        // record with the test's one change encodes to more than the limit. If the format grew
        // shorter, this would fail and not the checks below.
        pkg::settings::settings record;
        ASSERT_TRUE(pkg::settings::Decode(text, record));
        record.Video.AA.AA = 2;
        ASSERT_GT(pkg::settings::Encode(record).value().size(), pkg::settings::kMaxFileSize);
    }
    std::ofstream(file, std::ios::binary) << text;
    testing::internal::CaptureStderr();
    Start();
    Show();
    EXPECT_EQ(Call(Control(U"ScreenWindow"), "get_selected"), "1");
    ASSERT_TRUE(session->select(Control(U"AA-AA"), 2));
    session->frame();
    const std::string errors = testing::internal::GetCapturedStderr();
    // The file was small enough to read, so loading has nothing to report and only the save
    // complains.
    EXPECT_TRUE(LinesStarting(errors, "settings Load").empty()) << errors;
    const std::vector<std::string> refused = LinesStarting(errors, "settings Save: ");
    ASSERT_EQ(refused.size(), 1U) << errors;
    EXPECT_NE(refused[0].find("more than the 1048576 a start reads"), std::string::npos)
        << refused[0];
    EXPECT_EQ(ReadAll(file), text);
    // Stands in for the next start: a separate record reads the same file, and finding window 1
    // without a reported line shows that the player's settings were not lost.
    pkg::settings::BareSettings next;
    std::vector<std::string> lines;
    next.store.SetReport([&](std::string_view line) { lines.emplace_back(line); });
    next.store.LoadFrom(file.string());
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(next.Settings.Video.Screen.Window, 1);
}

// A game killed between writing its temporary and renaming it over the file left the temporary,
// a copy holding the token; the screen's start removes it.
TEST_F(SettingsScreen, StartingRemovesATemporaryAKilledSaveLeft) {
    // The child exists only to supply a process id that belonged to a real process and is now
    // finished. _exit skips the destructors and exit handlers it shares with the parent, which
    // would otherwise clean up this test's engine and files.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    // Waiting also reaps the child. Until then it would remain as a zombie, and its id would still
    // count as a process in use.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string text = R"({"auth":{"token":"old","name":"Ann"}})";
    std::ofstream(file, std::ios::binary) << text;
    // The id at the end of the name tells which process wrote the temporary; here that process is
    // gone.
    const fs::path left = user / ("settings.json.tmp" + std::to_string(child));
    std::ofstream(left, std::ios::binary) << R"({"auth":{"token":"new","name":"Ann"}})";
    testing::internal::CaptureStderr();
    Start();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(left));
    // The left copy holds the token "new" and is discarded, not taken over: the real file keeps
    // "old" byte for byte.
    EXPECT_EQ(ReadAll(file), text);
    EXPECT_EQ(LinesStarting(errors, "settings Load"),
              std::vector<std::string>{"settings Load: removed " + left.string() +
                                       ", left by a save that was cut short"})
        << errors;
    EXPECT_EQ(Call(Control(U"LabelName"), "get_text"), "Ann");
}

// A map under the root: a sun, a spot light inside a group and an omni light below the spot,
// and an environment with every effect on; the per-map options read back from the engine.
class SettingsOnMap : public SettingsScreen {
protected:
    // Adds the node straight through the engine's scene, so it belongs to its parent from here on
    // and is freed with it. That is why the tests keep plain pointers and free just the top node.
    Object* Make(const char* class_name, Object* parent) {
        fakeengine::Engine& engine = session->engine();
        Object* node = engine.construct(*engine.find_class(class_name), "settings test");
        engine.scene->add_child(parent, node, false, 0);
        return node;
    }
    void Property(Object* object, std::u32string_view name, bool value) {
        Variant key{};
        fakeengine::variant_set_name(key, name);
        Variant flag{};
        fakeengine::variant_set_boolean(flag, value);
        Variant result = session->call(object, "set", {&key, &flag});
        fakeengine::variant_destroy(result, "test");
        fakeengine::variant_destroy(key, "test");
    }
    // Gives the property as the engine's text, so numbers and flags compare as strings: 512 reads
    // "512", and a float of zero reads "0.0".
    std::string Read(Object* object, std::u32string_view name) {
        Variant key{};
        fakeengine::variant_set_name(key, name);
        Variant result = session->call(object, "get", {&key});
        std::string text = fakeengine::to_utf8(fakeengine::variant_stringify(result, "test"));
        fakeengine::variant_destroy(result, "test");
        fakeengine::variant_destroy(key, "test");
        return text;
    }
    // Passing false builds the same map with every shadow and effect off, for checking that the
    // options never switch one on.
    void Build(bool on = true) {
        terrain = Make("Node3D", session->root());
        sun = Make("DirectionalLight3D", terrain);
        Object* group = Make("Node3D", terrain);
        spot = Make("SpotLight3D", group);
        // The omni light hangs below another light, which itself sits in a plain group, so a walk
        // that stopped at direct children or at the first light found would miss it.
        omni = Make("OmniLight3D", spot);
        for (Object* light : {sun, spot, omni}) {
            Property(light, U"shadow_enabled", on);
        }
        world = Make("WorldEnvironment", terrain);
        // An environment is a resource and not a node, so it cannot be a child; it is handed to
        // the WorldEnvironment through its property, while the pointer is kept for reading the
        // flags back.
        environment = session->engine().construct(*session->engine().find_class("Environment"),
                                                  "settings test");
        Variant key{};
        fakeengine::variant_set_name(key, U"environment");
        Variant value{};
        fakeengine::variant_set_object(value, environment);
        Variant result = session->call(world, "set", {&key, &value});
        fakeengine::variant_destroy(result, "test");
        fakeengine::variant_destroy(value, "test");
        fakeengine::variant_destroy(key, "test");
        for (const char32_t* effect :
             {U"ssao_enabled", U"ssr_enabled", U"sdfgi_enabled", U"ssil_enabled", U"glow_enabled",
              U"volumetric_fog_enabled", U"adjustment_enabled"}) {
            Property(environment, effect, on);
        }
    }
    void TearDown() override {
        // The map has to be gone before the base class ends the session, because the nodes live in
        // that engine. Freeing the terrain takes the lights and the WorldEnvironment with it.
        if (terrain != nullptr) {
            gd::Node(terrain).queue_free();
            session->frames(2);
        }
        SettingsScreen::TearDown();
    }
    void ApplyWith(const pkg::settings::settingsVideo& video) {
        pkg::settings::BareSettings bare;
        std::vector<std::string> lines;
        bare.store.SetReport([&](std::string_view line) { lines.emplace_back(line); });
        // Loading fills the record, so the video group is put in afterwards; the other way round,
        // the load could overwrite the values under test. The path is separate from settings.json.
        bare.store.LoadFrom((user / "map.json").string());
        bare.Settings.Video = video;
        bare.store.ApplyOnMap(gd::Node3D(terrain), gd::WorldEnvironment(world));
        // Applying options to a complete map must be silent, so any reported line fails the
        // calling test.
        EXPECT_TRUE(lines.empty()) << lines.front();
    }

    Object* terrain = nullptr;
    Object* sun = nullptr;
    Object* spot = nullptr;
    Object* omni = nullptr;
    Object* world = nullptr;
    Object* environment = nullptr;
};

TEST_F(SettingsOnMap, MediumKeepsLightsAndSwitchesOnlyTheUnwantedEffectsOff) {
    Build();
    ApplyWith(pkg::settings::MediumVideo());
    EXPECT_EQ(Read(sun, U"shadow_enabled"), "true");
    EXPECT_EQ(Read(spot, U"shadow_enabled"), "true");
    EXPECT_EQ(Read(omni, U"shadow_enabled"), "true");
    EXPECT_EQ(Read(environment, U"ssao_enabled"), "true");
    EXPECT_EQ(Read(environment, U"ssr_enabled"), "true");
    // Besides leaving wanted effects on, the preset's quality indices set numbers on the
    // environment, such as these steps and cascades.
    EXPECT_EQ(Read(environment, U"ssr_max_steps"), "512");
    EXPECT_EQ(Read(environment, U"sdfgi_cascades"), "6");
    EXPECT_EQ(Read(environment, U"ssil_enabled"), "true");
    EXPECT_EQ(Read(environment, U"glow_enabled"), "false");
    EXPECT_EQ(Read(environment, U"volumetric_fog_enabled"), "false");
    EXPECT_EQ(Read(environment, U"adjustment_enabled"), "false");
}

TEST_F(SettingsOnMap, SunOnlyAndNoShadowsWalkNestedLights) {
    Build();
    pkg::settings::settingsVideo video;
    // 1 keeps the sun's shadow and drops those of the spot and omni lights; 2, used further down,
    // drops the sun's too.
    video.Shadows.Enabled = 1;
    ApplyWith(video);
    EXPECT_EQ(Read(sun, U"shadow_enabled"), "true");
    EXPECT_EQ(Read(sun, U"light_angular_distance"), "0.0");
    EXPECT_EQ(Read(spot, U"shadow_enabled"), "false");
    EXPECT_EQ(Read(omni, U"shadow_enabled"), "false");
    // All zero: every effect the map had is off, none is switched on again.
    for (const char32_t* effect :
         {U"ssao_enabled", U"ssr_enabled", U"sdfgi_enabled", U"ssil_enabled", U"glow_enabled"}) {
        EXPECT_EQ(Read(environment, effect), "false") << fakeengine::to_utf8(effect);
    }
    video.Shadows.Enabled = 2;
    // The second call works on the map as the first one left it. Ambient occlusion and bloom are
    // now asked for, yet both were switched off above and stay off: the options can remove an
    // effect the map has but never add one.
    video.SSAO.SSAO = 3;
    video.Environment.Bloom = true;
    ApplyWith(video);
    EXPECT_EQ(Read(sun, U"shadow_enabled"), "false");
    EXPECT_EQ(Read(environment, U"ssao_enabled"), "false");
    EXPECT_EQ(Read(environment, U"glow_enabled"), "false");
}

TEST_F(SettingsOnMap, MissingWorldEnvironmentOrEnvironmentStopsWithItsLine) {
    pkg::settings::BareSettings bare;
    std::vector<std::string> lines;
    bare.store.SetReport([&](std::string_view line) { lines.emplace_back(line); });
    // Both handles are null, yet only the WorldEnvironment is reported, and the call returns
    // without touching the terrain.
    bare.store.ApplyOnMap(gd::Node3D{}, gd::WorldEnvironment{});
    terrain = Make("Node3D", session->root());
    // This node exists but holds no environment, which is the second way to stop. Keeping both
    // nodes in the fixture's members lets TearDown free them.
    world = Make("WorldEnvironment", terrain);
    bare.store.ApplyOnMap(gd::Node3D(terrain), gd::WorldEnvironment(world));
    EXPECT_EQ(lines, (std::vector<std::string>{"GoSettings: ApplyOnMap: WorldEnvironment is Nil",
                                               "GoSettings: ApplyOnMap: Environment is Nil"}));
}

TEST_F(SettingsOnMap, RegisteredWithItsRecordAsOneDictionaryAndItsMethods) {
    const fakeengine::ExtensionClass* registered = session->registered_class("GoSettings");
    ASSERT_NE(registered, nullptr);
    // The whole record is one property, so the inspector and scripts see it as a single dictionary
    // and not as one entry for each option.
    ASSERT_EQ(registered->properties.size(), 1U);
    EXPECT_EQ(registered->properties[0].name, "settings");
    EXPECT_EQ(registered->properties[0].type, 27U);
    EXPECT_EQ(registered->properties[0].usage, 6U);
    std::vector<std::string> methods;
    for (const fakeengine::ExtensionMethod& method : registered->methods) {
        methods.push_back(method.name);
    }
    // Compared in order, and the names are in alphabetical order, so a newly registered method has
    // to be added at its sorted place here.
    EXPECT_EQ(methods,
              (std::vector<std::string>{
                  "add_to_group", "apply", "apply_on_map", "apply_player_model", "auth_get_token",
                  "call_group", "exit", "get_player_model", "load_file", "logout", "preset_medium",
                  "ready", "save", "set_player_model", "shortcut_input", "tree", "viewport"}));
    EXPECT_EQ(registered->find_method("apply_on_map")->arguments[1].class_name, "WorldEnvironment");
}

TEST_F(SettingsOnMap, RandomRecordsNeverSwitchAnEffectOn) {
    Build(false);
    ASSERT_EQ(Read(environment, U"ssao_enabled"), "false");
    // The fixed seed gives the same records on every run, so a failure can be repeated.
    std::mt19937_64 random(3434);
    // The remainder runs from 0 to 11, so the index runs from -1 to 10 and includes a negative one
    // that fits no table. The cast comes before the subtraction because the generator is unsigned,
    // where 0 - 1 would wrap to a huge number.
    const auto index = [&] { return static_cast<std::int64_t>(random() % 12) - 1; };
    for (int round = 0; round < 40; ++round) {
        pkg::settings::settingsVideo video;
        video.Shadows = {index(), index(), index(), random() % 2 == 0};
        video.SSAO = {index(), random() % 2 == 0};
        video.Reflections = {index(), index()};
        video.Illumination = {index(), index()};
        video.Environment = {random() % 2 == 0, random() % 2 == 0, random() % 2 == 0, 0};
        // All rounds share one map that starts with everything off, and each is checked right
        // after it is applied, so a failure belongs to the record just used.
        ApplyWith(video);
        for (Object* light : {sun, spot, omni}) {
            EXPECT_EQ(Read(light, U"shadow_enabled"), "false");
        }
        for (const char32_t* effect :
             {U"ssao_enabled", U"ssr_enabled", U"sdfgi_enabled", U"ssil_enabled", U"glow_enabled",
              U"volumetric_fog_enabled", U"adjustment_enabled"}) {
            EXPECT_EQ(Read(environment, effect), "false") << fakeengine::to_utf8(effect);
        }
    }
}

TEST_F(SettingsOnMap, ANodeOutsideTheTreeOrFreedSkipsTheWindowAndViewportSteps) {
    pkg::settings::BareSettings bare;
    std::vector<std::string> lines;
    bare.store.SetReport([&](std::string_view line) { lines.emplace_back(line); });
    fakeengine::Engine& engine = session->engine();
    Object* loose = engine.construct(*engine.find_class("Node"), "settings test");
    // A node that was never added and a null handle are treated alike: each gives the same line,
    // and the two lines are expected below.
    bare.store.Apply(gd::Node(loose));
    // Nothing in the tree owns this node, so the test destroys it itself.
    engine.destroy_object(loose, "settings test");
    bare.store.Apply(gd::Node{});
    const std::string expected =
        "GoSettings: Apply: the node is not in the tree; window and viewport left as they are";
    EXPECT_EQ(lines, (std::vector<std::string>{expected, expected}));
    // A terrain outside the tree keeps its lights and debug draw; the environment is still set.
    lines.clear();
    Build();
    // Only the terrain argument is outside the tree; the WorldEnvironment comes from the map just
    // built, so its half of the work can still be done.
    Object* outside = engine.construct(*engine.find_class("Node3D"), "settings test");
    pkg::settings::settingsVideo video;
    video.Shadows.Enabled = 2;
    bare.Settings.Video = video;
    bare.store.ApplyOnMap(gd::Node3D(outside), gd::WorldEnvironment(world));
    engine.destroy_object(outside, "settings test");
    ASSERT_EQ(lines.size(), 1U);
    // rfind from position 0 can match only at the start, so this checks the line's beginning and
    // leaves the rest of its wording free.
    EXPECT_EQ(lines[0].rfind("GoSettings: ApplyOnMap: terrain is not in the tree", 0), 0U);
    EXPECT_EQ(Read(sun, U"shadow_enabled"), "true");
    EXPECT_EQ(Read(environment, U"ssao_enabled"), "false");
}

// The global options reach the engine in their fixed order, each call with the medium preset's
// values, through the node's own window and viewport.
TEST_F(SettingsOnMap, MediumPresetCallsInOrder) {
    fakeengine::Engine& engine = session->engine();
    Object* node = Make("Node", session->root());
    pkg::settings::BareSettings bare;
    bare.store.SetReport([](std::string_view line) { ADD_FAILURE() << line; });
    bare.Settings.Video = pkg::settings::MediumVideo();
    // Cleared just before the call, so that what building the node and the session logged does not
    // count.
    engine.video->log.clear();
    bare.store.Apply(gd::Node(node));
    // Calls without a result wait in the library's ring until the frame flushes it.
    session->frame();
    std::vector<std::string> calls;
    for (const fakeengine::VideoCall& call : engine.video->log) {
        calls.push_back(call.call + "(" + call.arguments + ")");
    }
    // The record stores table indices and not engine values: window index 2 of the preset arrives
    // as mode 3. The list is compared as a whole, so an extra, missing or swapped call fails.
    const std::vector<std::string> expected = {
        "Window.set_mode(3)",
        "Window.set_flag(1, false)",
        "RenderingServer.viewport_set_scaling_3d_scale(RID(1), 1.0)",
        "RenderingServer.viewport_set_scaling_3d_mode(RID(1), 2)",
        "DisplayServer.window_set_vsync_mode(0, 0)",
        "Engine.set_max_fps(0)",
        "Window.set_content_scale_factor(1.0)",
        "RenderingServer.directional_shadow_atlas_set_size(2048, false)",
        "RenderingServer.viewport_set_positional_shadow_atlas_size(RID(1), 2048, false)",
        "RenderingServer.directional_soft_shadow_filter_set_quality(3)",
        "RenderingServer.positional_soft_shadow_filter_set_quality(3)",
        "RenderingServer.environment_set_ssao_quality(2, false, 0.5, 2, 50.0, 300.0)",
        "ProjectSettings.set_setting(rendering/reflections/reflection_atlas/reflection_size, 256)",
        "ProjectSettings.set_setting(rendering/reflections/sky_reflections/roughness_layers, 8)",
        "ProjectSettings.set_setting(rendering/reflections/sky_reflections/ggx_samples, 64)",
        "RenderingServer.gi_set_use_half_resolution(false)",
        "RenderingServer.environment_set_ssil_quality(2, true, 0.5, 5, 50.0, 300.0)",
        "RenderingServer.viewport_set_screen_space_aa(RID(1), 0)",
        "RenderingServer.viewport_set_msaa_3d(RID(1), 0)",
        "RenderingServer.viewport_set_use_taa(RID(1), false)",
        "RenderingServer.viewport_set_anisotropic_filtering_level(RID(1), 3)",
    };
    EXPECT_EQ(calls, expected);

    // Index 0 of SSAO, SDFGI and SSIL calls nothing.
    engine.video->log.clear();
    // A zero record must still apply without a reported line, as the failing report set above
    // stays in place.
    bare.Settings.Video = {};
    bare.store.Apply(gd::Node(node));
    session->frame();
    for (const fakeengine::VideoCall& call : engine.video->log) {
        EXPECT_EQ(call.call.find("ssao_quality"), std::string::npos);
        EXPECT_EQ(call.call.find("ssil_quality"), std::string::npos);
        EXPECT_EQ(call.call.find("gi_set_use_half_resolution"), std::string::npos);
    }
    // This node hangs below the root and not below the terrain, so TearDown would not free it.
    gd::Node(node).queue_free();
    session->frames(2);
}

TEST_F(SettingsOnMap, DebugDrawOneRendersUnshadedAndSetsDisableFx) {
    Build();
    fakeengine::Engine& engine = session->engine();
    // Gives the arguments of the latest call with that name, or an empty string when there was
    // none. The log is not cleared between the two halves, so the first match would still be the
    // old "true" after the option goes back to 0.
    const auto last = [&](std::string_view name) {
        std::string found;
        for (const fakeengine::VideoCall& call : engine.video->log) {
            if (call.call == name) {
                found = call.arguments;
            }
        }
        return found;
    };
    pkg::settings::settingsVideo video;
    video.Environment.DebugDraw = 1;
    ApplyWith(video);
    // The frame flushes the waiting calls; reading the log before it could miss them.
    session->frame();
    EXPECT_EQ(last("RenderingServer.global_shader_parameter_set"), "disable_fx, true");
    EXPECT_NE(session->video_dump().find("debug_draw = 1"), std::string::npos)
        << session->video_dump();
    // Going back to 0 must undo both effects, the shader parameter and the viewport's draw mode,
    // because neither resets by itself.
    video.Environment.DebugDraw = 0;
    ApplyWith(video);
    session->frame();
    EXPECT_EQ(last("RenderingServer.global_shader_parameter_set"), "disable_fx, false");
    EXPECT_NE(session->video_dump().find("debug_draw = 0"), std::string::npos);
}

} // namespace
} // namespace screen_cases
