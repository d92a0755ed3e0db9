// Escape in the lobby of the game's own scenes, the server's lobby and player over the network:
// each screen the player opens (the inventory, a tower's panel, the history, the level table)
// closes on one press, one screen a press, and only a press no screen wanted opens the pause menu.
#include "classdb/CanvasItem/CanvasItem.h"
#include "classdb/Node3D/Node3D.h"
#include "online_fixture.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace match_test {
namespace {

class Escape : public Controller {
protected:
    // Alice's one tower, whose panel the inventory's list opens.
    static Json Towers() {
        return Json{
            {"TOWERA", {{"name", "Alpha"}, {"belt", 0}, {"created-at", "2026-01-01T00:00:00Z"}}}};
    }
    // Signed in with the saved token, in the lobby, the player's towers arrived.
    void Join() {
        Serve(Accounts(Towers()));
        Launch({"local"}, kAliceToken);
        Open();
        ASSERT_TRUE(Until([&] {
            Object* row =
                player() == nullptr
                    ? nullptr
                    : At(U"Inventory/UI/Left/TowerList/Towers/Tower TOWERA/Row/ButtonEdit");
            return row != nullptr && At(U"/root/Controller/Levels/lobby/Locker") != nullptr;
        }));
        session->frames(5);
    }
    Object* player() {
        const std::vector<Object*> players = Children(Child(node, U"Players"));
        return players.empty() ? nullptr : players.front();
    }
    // A node by absolute path, or by a path under the local player.
    Object* At(std::u32string_view path) {
        Settle();
        if (path.starts_with(U"/")) {
            return session->node_at(path);
        }
        return engine().scene->resolve(player(), path);
    }
    // A screen that was never made is not shown either.
    bool Shown(std::u32string_view path) {
        Object* found = At(path);
        return found != nullptr && gd::CanvasItem(found).is_visible_in_tree();
    }
    void Press(std::u32string_view key) {
        fakeengine::Timeline timeline;
        timeline.after(0).key(std::u32string(key), true).after(2).key(std::u32string(key), false);
        session->play(std::move(timeline));
        session->frames(5);
    }
    // "use" with the pawn standing at a station of the lobby.
    void UseAt(gd::Vector3 where) {
        gd::Node3D(At(U"Pawn")).set_global_position(where);
        session->frames(3);
        Press(U"E");
    }
    std::int64_t MouseMode() {
        Settle();
        return engine().input->mouse_mode;
    }
};

constexpr std::u32string_view kPause = U"/root/Controller/UI/MenuPause";
constexpr std::u32string_view kTable = U"/root/Controller/Levels/lobby/Table/UI";
const gd::Vector3 kAtLocker{0, 1, 3};
const gd::Vector3 kAtTable{0, 1, -4};

TEST_F(Escape, EachPressClosesTheTopScreenAndOnlyAPressNoScreenWantedOpensThePauseMenu) {
    Join();
    ASSERT_FALSE(Shown(kPause));
    ASSERT_TRUE(Shown(U"HUD"));
    // What is open after each press, from the top: the path of every screen still shown.
    struct Step {
        std::vector<std::u32string> shown;
        std::int64_t mouse;
    };
    struct Case {
        const char* what;
        std::function<void()> open;
        std::vector<Step> escapes;
    };
    const auto openInventory = [&] { UseAt(kAtLocker); };
    const std::vector<Case> cases = {
        {"inventory", openInventory, {{{}, 2}}},
        {"a tower's panel",
         [&] {
             openInventory();
             ASSERT_TRUE(session->press(
                 At(U"Inventory/UI/Left/TowerList/Towers/Tower TOWERA/Row/ButtonEdit")));
             session->frames(3);
             ASSERT_TRUE(Shown(U"Inventory/Towers/TOWERA"));
             ASSERT_FALSE(Shown(U"Inventory/UI"));
         },
         {{{U"Inventory", U"Inventory/UI"}, 0}, {{}, 2}}},
        {"the history",
         [&] {
             openInventory();
             ASSERT_TRUE(session->press(At(U"Inventory/UI/Left/Buttons/HistoryButton")));
             session->frames(3);
             ASSERT_TRUE(Shown(U"Inventory/History"));
         },
         {{{U"Inventory", U"Inventory/UI"}, 0}, {{}, 2}}},
        {"the level table",
         [&] {
             UseAt(kAtTable);
             ASSERT_FALSE(Shown(U"HUD"));
         },
         {{{}, 2}}},
    };
    const std::vector<std::u32string> screens = {U"Inventory", U"Inventory/UI",
                                                 U"Inventory/Towers/TOWERA", U"Inventory/History",
                                                 std::u32string(kTable)};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        test.open();
        ASSERT_EQ(MouseMode(), 0) << "an open screen frees the mouse";
        for (std::size_t press = 0; press < test.escapes.size(); ++press) {
            SCOPED_TRACE("Escape " + std::to_string(press + 1));
            const Step& step = test.escapes[press];
            Press(U"Escape");
            EXPECT_FALSE(Shown(kPause));
            for (const std::u32string& screen : screens) {
                const bool expected =
                    std::find(step.shown.begin(), step.shown.end(), screen) != step.shown.end();
                EXPECT_EQ(Shown(screen), expected) << fakeengine::to_utf8(screen);
            }
            EXPECT_EQ(MouseMode(), step.mouse);
        }
        EXPECT_TRUE(Shown(U"HUD"));
    }
    // With nothing open the key is the pause menu's, both ways.
    Press(U"Escape");
    EXPECT_TRUE(Shown(kPause));
    EXPECT_FALSE(Shown(U"HUD"));
    EXPECT_EQ(MouseMode(), 0);
    Press(U"Escape");
    EXPECT_FALSE(Shown(kPause));
    EXPECT_TRUE(Shown(U"HUD"));
    EXPECT_EQ(MouseMode(), 2);
    EXPECT_FALSE(session->quit_requested());
}

} // namespace
} // namespace match_test
