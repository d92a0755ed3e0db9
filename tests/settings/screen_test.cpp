// The settings screen over the game's own scene: each control driven as a player would, the
// record, the file and the preset button, the two keys, and broken wiring quitting the game.
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "core/variant_ops.h"
#include "internal/classcall.h"
#include "internal/gdclass/gdclass.h"
#include "pkg/settings/gosettings.h"
#include "support/engine_session.h"
#include "testing.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using fakeengine::Object;
using fakeengine::Variant;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One engine for the whole suite (the library starts once per process); each test writes its own
// file, instances the settings scene as the main menu does, and frees it again.
class SettingsScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        user = fs::temp_directory_path() / ("settings_screen_" + std::to_string(::getpid()));
        fs::remove_all(user);
        fs::create_directories(user);
        fakeengine::Options options;
        options.project_dir = std::string(GD_SOURCE_DIR) + "/game";
        options.user_dir = user.string();
        session = new fakeengine::testing::Session(std::move(options));
        support::StartLibrary(*session);
        session->initialize();
        session->start();
        ASSERT_TRUE(gd::gdclass::Register<pkg::settings::GoSettings>());
        session->frame();
    }
    static void TearDownTestSuite() {
        session->finish();
        session->deinitialize();
        session->unload();
        support::StopLibrary(*session);
        delete session;
        session = nullptr;
        std::error_code ignored;
        fs::remove_all(user, ignored);
    }
    void SetUp() override {
        for (const auto& entry : fs::directory_iterator(user)) {
            fs::remove_all(entry.path());
        }
        file = user / "settings.json";
        session->clear_failures();
    }
    void TearDown() override {
        if (screen != nullptr) {
            gd::Node(screen).queue_free();
            // The call reaches the engine at the first frame's end, the deletion at the next.
            session->frames(2);
        }
        EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
    }

    // The settings scene under the root window, its ready step run.
    void Start() {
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
        ASSERT_NE(gd::internal::FindExtensionInstance(screen).first, nullptr);
    }

    Object* Control(std::u32string_view name) {
        return session->target(U"%" + std::u32string(name));
    }

    // The GoSettings value behind the scene's root.
    pkg::settings::GoSettings& Settings() {
        const auto [instance, class_name] = gd::internal::FindExtensionInstance(screen);
        EXPECT_EQ(class_name, "GoSettings");
        if (instance == nullptr) {
            throw std::runtime_error("the scene's root is no GoSettings");
        }
        return *static_cast<pkg::settings::GoSettings*>(instance);
    }

    std::string Call(Object* self, std::string_view method) {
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

    static inline fs::path user;
    static inline fakeengine::testing::Session* session = nullptr;
    fs::path file;
    Object* screen = nullptr;
};

TEST_F(SettingsScreen, FirstStartWritesThePresetAndEveryControlShowsIt) {
    Start();
    ASSERT_TRUE(fs::exists(file));
    const auto& video = Settings().Settings.Video;
    EXPECT_EQ(video.Screen.Window, 2);
    EXPECT_EQ(Call(Control(U"ScreenWindow"), "get_selected"), "2");
    EXPECT_EQ(Call(Control(U"ScreenScaling"), "get_selected"), "2");
    EXPECT_EQ(Call(Control(U"ReflectionsStaticQuality"), "get_selected"), "1");
    EXPECT_EQ(Call(Control(U"SSAOHalfResolution"), "is_pressed"), "true");
    EXPECT_EQ(Call(Control(U"ShadowsHQSun"), "is_pressed"), "false");
    EXPECT_EQ(Call(Control(U"ScreenMaxFPSLabel"), "get_text"), "No limit");
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(SettingsScreen, ReadyOnAnExistingFileWritesNothing) {
    const std::string text =
        "{\"auth\":{\"name\":\"Ann\"},\"video\":{\"screen\":{\"window\":7,\"max-fps\":90}}}";
    std::ofstream(file, std::ios::binary) << text;
    Start();
    EXPECT_EQ(ReadAll(file), text);
    EXPECT_EQ(Call(Control(U"LabelName"), "get_text"), "Ann");
    // Index 7 is no row of the window table: the control shows the row marked other.
    EXPECT_EQ(Call(Control(U"ScreenWindow"), "get_selected"), "0");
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
    const auto& video = Settings().Settings.Video;
    EXPECT_EQ(video.Screen.Window, 1);
    EXPECT_EQ(video.AA.AA, 8);
    EXPECT_TRUE(video.Environment.Bloom);
    EXPECT_EQ(video.Environment.DebugDraw, 1);
    // Written once, at the end of the frame.
    EXPECT_EQ(ReadAll(file).find("\"bloom\""), std::string::npos);
    session->frame();
    const std::string text = ReadAll(file);
    EXPECT_NE(text.find("\"window\": 1,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"aa\": {\n\t\t\t\"aa\": 8\n\t\t}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"bloom\": true"), std::string::npos) << text;
    EXPECT_NE(text.find("\"debug-draw\": 1"), std::string::npos) << text;
}

TEST_F(SettingsScreen, TheSliderRoundsShowsTheLimitAndRefusesNonNumbers) {
    Start();
    Show();
    Object* slider = Control(U"ScreenMaxFPS");
    ASSERT_TRUE(session->slide(slider, 59.5));
    EXPECT_EQ(Settings().Settings.Video.Screen.MaxFPS, 60);
    EXPECT_EQ(Call(Control(U"ScreenMaxFPSLabel"), "get_text"), "60");
    ASSERT_TRUE(session->slide(slider, 0));
    EXPECT_EQ(Settings().Settings.Video.Screen.MaxFPS, 0);
    EXPECT_EQ(Call(Control(U"ScreenMaxFPSLabel"), "get_text"), "No limit");
    session->frame();
    EXPECT_EQ(ReadAll(file).find("\"max-fps\""), std::string::npos);
    // The handler itself refuses what no integer can hold.
    testing::internal::CaptureStderr();
    Settings().OnSlider(std::numeric_limits<double>::quiet_NaN());
    Settings().OnSlider(1e300);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Settings().Settings.Video.Screen.MaxFPS, 0);
    EXPECT_NE(errors.find("fnSlider: value nan is not a frame limit"), std::string::npos) << errors;
}

TEST_F(SettingsScreen, ThePresetButtonRefreshesEveryControlAndKeepsTheLogin) {
    const std::string text = "{\"auth\":{\"token\":\"secret\",\"name\":\"Ann\"},\"video\":{\"aa\":"
                             "{\"aa\":3},\"shadows\":{\"hq-sun\":true}},\"misc\":{\"player-model\":"
                             "\"x/y.tscn\"}}";
    std::ofstream(file, std::ios::binary) << text;
    Start();
    Show();
    EXPECT_EQ(Call(Control(U"AA-AA"), "get_selected"), "3");
    EXPECT_EQ(Call(Control(U"ShadowsHQSun"), "is_pressed"), "true");
    ASSERT_TRUE(session->press(Control(U"ButtonPresetMedium")));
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
    EXPECT_EQ(saved.find("hq-sun"), std::string::npos) << saved;
    EXPECT_EQ(Settings().GetPlayerModel(), "x/y.tscn");
}

TEST_F(SettingsScreen, LogoutAndExitButtons) {
    std::ofstream(file, std::ios::binary) << "{\"auth\":{\"token\":\"t\",\"name\":\"Ann\"}}";
    Start();
    Show();
    ASSERT_TRUE(session->press(Control(U"ButtonLogout")));
    EXPECT_EQ(Settings().Settings.Auth.Token, "");
    session->frame();
    EXPECT_EQ(ReadAll(file).find("\"token\""), std::string::npos);
    // The label keeps the old name until the screen is made again.
    EXPECT_EQ(Call(Control(U"LabelName"), "get_text"), "Ann");
    EXPECT_EQ(Settings().AuthGetToken(), "");
    ASSERT_TRUE(session->press(Control(U"ButtonExit")));
    EXPECT_EQ(Call(screen, "is_visible"), "false");
}

TEST_F(SettingsScreen, ResetPreviewsDeletesThePictureCacheOnly) {
    fs::create_directories(user / "previews" / "heads");
    std::ofstream(user / "previews" / "heads" / "a.png") << "png";
    Start();
    Show();
    ASSERT_TRUE(session->press(Control(U"ButtonResetPreviews")));
    EXPECT_FALSE(fs::exists(user / "previews"));
    EXPECT_TRUE(fs::exists(file));
}

} // namespace
