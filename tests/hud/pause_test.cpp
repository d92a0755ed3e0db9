// The pause menu over the game's own scene: the key that opens and closes it, what each button
// sends to the controller online and offline, and leaving the match for the main menu or the
// desktop.
#include "hud_fixture.h"
#include "pkg/api/api.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace hudtest {
namespace {

// Opens the pause menu scene in a simulated session, drives it with the Escape key and button
// presses, and checks visibility, mouse mode and the session's quit state. Probes placed in the
// groups "go_hud" and "controller" record the calls the menu sends, so the tests need neither a
// real HUD nor a real controller. The menu starts hidden, and the key toggles it, so a test
// presses the key before it uses a button. The last test loads damaged copies of the scene instead
// and checks that each one quits with an error.
class Pause : public HudFixture {
protected:
    void TearDown() override {
        // A failed ASSERT in the button table can end the test while an online row is active, so
        // the flag is put back here.
        pkg::api::SetOffline();
        HudFixture::TearDown();
    }
    Object* Open(std::u32string_view name = U"MenuPause") {
        Object* menu = Instance("res://scenes/ui/pause.tscn", U"MenuPause", name);
        EXPECT_NE(menu, nullptr);
        // A menu with broken wiring quits as it starts, so that failure shows here and not in some
        // later step.
        EXPECT_FALSE(session->quit_requested());
        return menu;
    }
    // Sends the release as well as the press, so the next call counts as a new press and not as a
    // key still held.
    void PressKey(std::u32string_view key) {
        fakeengine::Timeline timeline;
        timeline.after(0).key(std::u32string(key), true).after(1).key(std::u32string(key), false);
        session->play(std::move(timeline));
        session->frames(3);
    }
    bool Visible(Object* node) { return Read(node, "CanvasItem", "is_visible") == "true"; }
    std::int64_t LastMouseMode() {
        Settle();
        return MouseMode();
    }
    // The path is fixed, so moving the buttons within pause.tscn means changing it here too.
    Object* Button(Object* menu, std::u32string_view name) {
        return engine().scene->resolve(menu, U"Menu/Panel/Buttons/" + std::u32string(name));
    }
};

TEST_F(Pause, TheKeyOpensThenClosesOneMenuAndIsHandled) {
    Probe& hud = AddProbe("go_hud", U"HUD");
    // Two menus: the later one hears the key first and keeps it from the other.
    Object* behind = Open(U"Behind");
    Object* front = Open(U"Front");
    ASSERT_FALSE(Visible(front));
    PressKey(U"Escape");
    EXPECT_TRUE(Visible(front));
    EXPECT_FALSE(Visible(behind));
    EXPECT_EQ(LastMouseMode(), 0);
    // One "hide" shows that a single menu acted; had both heard the key, the list would hold two.
    EXPECT_EQ(hud.calls, std::vector<std::string>{"hide"});
    PressKey(U"Escape");
    EXPECT_FALSE(Visible(front));
    EXPECT_FALSE(Visible(behind));
    EXPECT_EQ(LastMouseMode(), 2);
    EXPECT_EQ(hud.calls, (std::vector<std::string>{"hide", "show"}));
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Pause, ButtonsReachTheControllerOnlineAndCloseTheMenuOffline) {
    // The controller field says whether the probe stays in its group for the row, and sent is the
    // complete list of calls it must receive.
    struct Case {
        const char* what;
        bool online;
        bool controller;
        std::u32string button;
        std::vector<std::string> sent;
        bool staysOpen;
    };
    // The last two rows press the same button with the controller present: online it sends
    // ui_settings and the menu stays open, offline it sends nothing and the menu closes. The
    // online flag therefore decides, not the controller's presence.
    const std::vector<Case> cases = {
        {"lobby offline", false, false, U"ButtonLobby", {}, false},
        {"respawn offline", false, false, U"ButtonRespawn", {}, false},
        {"settings offline", false, false, U"ButtonSettings", {}, false},
        {"lobby", true, true, U"ButtonLobby", {"levels_change_send lobby easy"}, false},
        {"respawn", true, true, U"ButtonRespawn", {"respawn"}, false},
        {"settings online", true, true, U"ButtonSettings", {"ui_settings"}, true},
        {"settings offline with a controller", false, true, U"ButtonSettings", {}, false},
    };
    Probe& controller = AddProbe("controller", U"Controller");
    Object* menu = Open();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        controller.calls.clear();
        if (!row.controller) {
            // The probe leaves the group but stays in the tree, so the same one can rejoin at the
            // end of the row.
            gd::Node(session->node_at(U"/root/Controller")).remove_from_group("controller");
        }
        row.online ? pkg::api::SetOnline() : pkg::api::SetOffline();
        // The key toggles, so pressing it while the menu is still open from the "settings online"
        // row would close it.
        if (!Visible(menu)) {
            PressKey(U"Escape");
        }
        ASSERT_TRUE(Visible(menu));
        ASSERT_TRUE(session->press(Button(menu, row.button)));
        Settle();
        EXPECT_EQ(controller.calls, row.sent);
        EXPECT_EQ(Visible(menu), row.staysOpen);
        // Open or closed, the mouse is visible while the menu shows and captured once it closes.
        EXPECT_EQ(LastMouseMode(), row.staysOpen ? 0 : 2);
        if (!row.controller) {
            pkg::nodes::AddToGroup(gd::Node(session->node_at(U"/root/Controller")), "controller");
        }
    }
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Pause, ExitLeavesTheServerAndQuitsWithZero) {
    Object* menu = Open();
    session->install_enet_peer(fakeengine::connection::connected, 10);
    // Confirms the starting peer, so the offline peer seen later is a real change.
    ASSERT_EQ(TreePeerClass(), "ENetMultiplayerPeer");
    PressKey(U"Escape");
    ASSERT_TRUE(session->press(Button(menu, U"ButtonExit")));
    Settle();
    EXPECT_EQ(TreePeerClass(), "OfflineMultiplayerPeer");
    EXPECT_TRUE(session->quit_requested());
    EXPECT_EQ(session->exit_code(), 0);
}

TEST_F(Pause, MenuChangesToTheMainSceneAndAMissingOneQuitsWithTheError) {
    Object* menu = Open();
    // Removed only once the pause menu is up, so that what fails is the change to the main scene.
    fs::remove(project / "main.tscn");
    session->install_enet_peer(fakeengine::connection::connected, 10);
    PressKey(U"Escape");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(session->press(Button(menu, U"ButtonMenu")));
    Settle();
    const std::string complaint = testing::internal::GetCapturedStderr();
    EXPECT_NE(complaint.find("GoMenuPause: buttonMenu press: Can't open\n"), std::string::npos)
        << complaint;
    // The server is left even though the scene change fails.
    EXPECT_EQ(TreePeerClass(), "OfflineMultiplayerPeer");
    EXPECT_TRUE(session->quit_requested());
    EXPECT_EQ(session->exit_code(), 1);
}

TEST_F(Pause, BrokenWiringNamesTheButtonAndQuits) {
    // When missing is true the node is cut from the scene; otherwise it stays but becomes a Label,
    // so the lookup finds a node of the wrong class.
    const struct {
        const char* name;
        bool missing;
        const char* line;
    } cases[] = {
        {"ButtonExit", true, "exit is nil"},
        {"ButtonMenu", false, "menu not ok"},
        {"ButtonLobby", true, "node is nil"},
        {"ButtonRespawn", false, "Respawn not ok"},
        {"ButtonSettings", true, "ButtonSettings is nil"},
    };
    const fs::path folder = project / "scenes" / "ui";
    const std::string text = ReadWhole(folder / "pause.tscn");
    int index = 0;
    for (const auto& broken : cases) {
        SCOPED_TRACE(broken.name);
        // Each case gets its own path, pause_broken1 to pause_broken5, so none can be given a
        // scene loaded for an earlier one.
        const std::string name = "pause_broken" + std::to_string(++index);
        WriteWhole(folder / (name + ".tscn"), broken.missing ? WithoutNode(text, broken.name)
                                                             : Retyped(text, broken.name, "Label"));
        // All cases share one session, so a quit left over from the previous case would let the
        // checks below pass without a new one.
        engine().quit_requested = false;
        engine().exit_code = 0;
        testing::internal::CaptureStdout();
        Object* menu = Instance("res://scenes/ui/" + name + ".tscn", U"MenuPause");
        const std::string logged = testing::internal::GetCapturedStdout();
        EXPECT_NE(logged.find(broken.line), std::string::npos) << logged;
        EXPECT_TRUE(session->quit_requested());
        EXPECT_EQ(session->exit_code(), 1);
        ASSERT_NE(menu, nullptr);
        // queue_free only schedules the deletion; the frames that follow carry it out before the
        // next case adds its menu.
        gd::Node(menu).queue_free();
        session->frames(2);
    }
}

} // namespace
} // namespace hudtest
