// A tower name the server should never have stored, a NUL inside it, reaching the game's own
// inventory: the row and the panel show it as text, nothing is cut short of its first part, and
// the game goes on.
#include "classdb/CanvasItem/CanvasItem.h"
#include "classdb/Label/Label.h"
#include "online_fixture.h"
#include "pkg/inventory/goinventory.h"
#include "variant/owned.h"

#include <string>
#include <vector>

namespace match_test {
namespace {

class HostileNames : public Controller {};

TEST_F(HostileNames, ATowerNameHoldingANulIsShownAsTextAndTheGameGoesOn) {
    const std::string name("Al\0pha", 6);
    Serve(Accounts(
        Json{{"TOWERN", {{"name", name}, {"belt", 0}, {"created-at", "2026-01-01T00:00:00Z"}}}}));
    Launch({"local"}, kAliceToken);
    Open();
    const std::u32string row = U"Inventory/UI/Left/TowerList/Towers/Tower TOWERN/Row";
    Object* player = nullptr;
    ASSERT_TRUE(Until([&] {
        const std::vector<Object*> players = Children(Child(node, U"Players"));
        player = players.empty() ? nullptr : players.front();
        return player != nullptr && engine().scene->resolve(player, row + U"/ButtonEdit") &&
               session->node_at(U"/root/Controller/Levels/lobby") != nullptr;
    }));
    session->frames(10);
    const std::string shown = gd::String::Take(
        gd::Label(engine().scene->resolve(player, row + U"/Info/Text")).get_text());
    EXPECT_TRUE(shown.starts_with("Al")) << shown;
    EXPECT_LE(shown.size(), name.size() + 1);

    // The locker's call; the screen opens once the level has told it that this is the lobby.
    Object* inventory = engine().scene->resolve(player, U"Inventory");
    ASSERT_TRUE(Until([&] {
        ValueOf<pkg::inventory::GoInventory>(inventory).Switch();
        Settle();
        return gd::CanvasItem(inventory).is_visible();
    }));
    ASSERT_TRUE(session->press(engine().scene->resolve(player, row + U"/ButtonEdit")));
    session->frames(3);
    Object* panel = engine().scene->resolve(player, U"Inventory/Towers/TOWERN");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(gd::CanvasItem(panel).is_visible());
    EXPECT_FALSE(session->quit_requested());
    EXPECT_TRUE(pkg::api::online());
}

} // namespace
} // namespace match_test
