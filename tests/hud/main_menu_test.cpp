// The main menu over the game's main scene: the game opening at it, every scene button's load,
// the quit and settings buttons, leaving the server on ready, the clear colour, the effects flag
// from the settings file, and a scene lacking a button.
#include "hud_fixture.h"
#include "internal/gdclass/gdclass.h"
#include "internal/linking/linking.h"
#include "pkg/api/api.h"
#include "pkg/pkg.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace hudtest {
namespace {

// Runs the main menu scene inside a simulated engine session and checks what the player would see
// and what the engine is told. Most tests call Open, which instances the scene and keeps its node
// in menu; the node lookups resolve from that node, so menu has to be set first. The opening test
// instead restarts the session over a copy of the whole game and takes menu from the running tree.
// Results are read from the session (video log, peer class, quit flag, exit code) and from
// captured standard output.
class MainMenu : public HudFixture {
protected:
    void TearDown() override {
        // The online flag belongs to pkg::api and not to the session, so without this a test that
        // went online would pass that state on to the next test in the process.
        pkg::api::SetOffline();
        HudFixture::TearDown();
    }
    Object* Open(const std::string& path = "res://main.tscn") {
        menu = Instance(path, U"Main");
        EXPECT_NE(menu, nullptr);
        return menu;
    }
    Object* Child(std::u32string_view path) { return engine().scene->resolve(menu, path); }
    // The % prefix asks for a scene-unique name, so a button is found wherever it sits in the
    // menu's layout.
    Object* Unique(std::u32string_view name) { return Child(U"%" + std::u32string(name)); }
    bool Visible(Object* node) { return Read(node, "CanvasItem", "is_visible") == "true"; }
    // Keeps log order and repeats, so comparing the whole result with a one-element vector also
    // proves that the call was made exactly once.
    std::vector<std::string> VideoCalls(std::string_view call) const {
        std::vector<std::string> out;
        for (const fakeengine::VideoCall& entry : session->video_log()) {
            if (entry.call == call) {
                out.push_back(entry.arguments);
            }
        }
        return out;
    }

    Object* menu = nullptr;
};

// The engine, named no scene, runs the one the game's project file names: the whole game,
// registered as at load, opens at the main menu.
TEST_F(MainMenu, TheGameOpensAtTheMainMenu) {
    // The fixture's session has to end before the project folder under it is overwritten and
    // registration is reset.
    Stop();
    const fs::path game = fs::path(GD_SOURCE_DIR) / "game";
    fs::copy(game, project, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The resets come before the installs, so handlers and classes are registered afresh for the
    // session started below.
    gd::startup::ResetForTesting();
    gd::gdextension::ResetForTesting();
    gd::threadsafe::ForgetMainThread();
    gd::startup::InstallHandlers();
    // The binding's own classes too: the project names its main loop.
    gd::gdclass::InstallCallbacks();
    gd::linking::Install();
    pkg::Install();
    fakeengine::Options options;
    options.project_dir = project.string();
    options.user_dir = user.string();
    Start(std::move(options));
    // The test instances nothing itself: the menu can only be under the root after this frame if
    // the engine opened it.
    session->frame();
    menu = session->node_at(U"/root/Main");
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->instance_class, nullptr);
    EXPECT_EQ(menu->instance_class->name, "GoMenuMain");
    EXPECT_TRUE(Visible(Child(U"UI")));
    EXPECT_FALSE(Visible(Child(U"Loading")));
    EXPECT_EQ(TreePeerClass(), "OfflineMultiplayerPeer");
    EXPECT_FALSE(session->quit_requested());
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

TEST_F(MainMenu, EachSceneButtonHandsItsSceneToTheLoadingScreen) {
    // The order matters: a name's position plus one is its level number, so "starter" belongs to
    // level 1 and "bridge" to level 10.
    const std::vector<std::string> names = {"starter",    "chasm",   "cross", "base",    "carrier",
                                            "backstreet", "storage", "canal", "reactor", "bridge"};
    std::vector<std::pair<std::string, std::string>> buttons;
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::string number = std::to_string(index + 1);
        buttons.emplace_back("ButtonLevel" + number, "res://levels/level" + number + ".tscn");
        buttons.emplace_back("ButtonLevel" + number + "Test", "res://assets/level_wip/" +
                                                                  names[index] + "_WIP/" +
                                                                  names[index] + "_test.tscn");
    }
    buttons.emplace_back("ButtonLobby", "res://levels/controller.tscn");
    buttons.emplace_back("ButtonLevelLobby", "res://levels/lobby.tscn");
    buttons.emplace_back("ButtonLevelTest1", "res://levels/test1.tscn");
    buttons.emplace_back("ButtonLevelTestPrefab",
                         "res://assets/level_wip/prefab_collection/prefab_collection.tscn");
    // Ten names with two rows each, plus the four single buttons.
    ASSERT_EQ(buttons.size(), 24u);
    Open();
    ASSERT_FALSE(session->quit_requested());
    // Row 11 is the test button of index 5 (2 * 5 + 1), compared with a path written out in full
    // to check the building above.
    EXPECT_EQ(buttons[11].second, "res://assets/level_wip/backstreet_WIP/backstreet_test.tscn");
    for (const auto& [name, path] : buttons) {
        SCOPED_TRACE(name);
        Object* button = Unique(fakeengine::from_utf8(name));
        ASSERT_NE(button, nullptr);
        // Captured anew for each button, so a path logged by an earlier press cannot satisfy this
        // one.
        testing::internal::CaptureStdout();
        // The menu hides itself at the first press; the signal reaches every later button still.
        Emit(button, "pressed");
        Settle();
        const std::string logged = testing::internal::GetCapturedStdout();
        EXPECT_NE(logged.find("\"path\": \"" + path + "\""), std::string::npos) << logged;
        EXPECT_TRUE(Visible(Child(U"Loading")));
        EXPECT_FALSE(Visible(Child(U"UI")));
    }
}

TEST_F(MainMenu, ReadyLeavesTheServerPaintsBlackAndFreesTheMouse) {
    // Starts from the opposite of what is expected: online, with a connected peer and the mouse
    // captured, so the checks below can only pass if the menu changed each of them.
    pkg::api::SetOnline();
    session->install_enet_peer(fakeengine::connection::connected, 10);
    SetMouseMode(2);
    Open();
    EXPECT_FALSE(pkg::api::online());
    EXPECT_EQ(TreePeerClass(), "OfflineMultiplayerPeer");
    EXPECT_EQ(VideoCalls("RenderingServer.set_default_clear_color"),
              std::vector<std::string>{"(0.0, 0.0, 0.0, 1.0)"});
    EXPECT_EQ(VideoCalls("RenderingServer.global_shader_parameter_set"),
              std::vector<std::string>{"disable_fx, false"});
    Settle();
    EXPECT_EQ(MouseMode(), 0);
    EXPECT_FALSE(session->quit_requested());
    // The settings button shows the settings screen; the quit button quits with 0.
    ASSERT_FALSE(Visible(Child(U"Settings")));
    ASSERT_TRUE(session->press(Unique(U"ButtonSettings")));
    Settle();
    EXPECT_TRUE(Visible(Child(U"Settings")));
    ASSERT_TRUE(session->press(Unique(U"ButtonExit")));
    Settle();
    EXPECT_TRUE(session->quit_requested());
    EXPECT_EQ(session->exit_code(), 0);
}

TEST_F(MainMenu, DebugDrawOneInTheSettingsFileTurnsTheEffectsOff) {
    // Written before Open, because the flag is sent while the menu becomes ready.
    WriteWhole(user / "settings.json", "{\"video\":{\"environment\":{\"debug-draw\":1}}}");
    Open();
    const std::vector<std::string> flags =
        VideoCalls("RenderingServer.global_shader_parameter_set");
    ASSERT_FALSE(flags.empty());
    // Only the last value counts, so an earlier default sent before the file is applied does not
    // matter.
    EXPECT_EQ(flags.back(), "disable_fx, true");
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(MainMenu, AMissingButtonIsLoggedAndQuits) {
    const std::string text = ReadWhole(project / "main.tscn");
    WriteWhole(project / "broken_main.tscn", WithoutNode(text, "ButtonLevel3Test"));
    // Capture starts before Open because the missing button is logged during the scene's own
    // start, not by a later press.
    testing::internal::CaptureStdout();
    Open("res://broken_main.tscn");
    const std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("buttonsInit"), std::string::npos) << logged;
    EXPECT_NE(logged.find("button.Instance not ok ButtonLevel3Test"), std::string::npos) << logged;
    bool reported = false;
    for (const std::string& error : Errors()) {
        reported = reported || error.find("ButtonLevel3Test") != std::string::npos;
    }
    EXPECT_TRUE(reported) << testing::PrintToString(Errors());
    EXPECT_TRUE(session->quit_requested());
    // Code 1 tells this failure apart from the quit button, which ends with 0.
    EXPECT_EQ(session->exit_code(), 1);
}

} // namespace
} // namespace hudtest
