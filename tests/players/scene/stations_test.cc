// The lobby and a tower as shipped, with the shipped player walking: the locker and the table
// stand on the pawn's way, their zones and a tower's info zone count the pawn and never the floor.
#include "classdb/Area3D/Area3D.h"
#include "classdb/CollisionObject3D/CollisionObject3D.h"
#include "classdb/Control/Control.h"
#include "classdb/Input/Input.h"
#include "pkg/level/level.h"
#include "pkg/scenes/towers/engine.h"
#include "pkg/scenes/towers/place/place.h"
#include "pkg/scenes/towers/tower/tower.h"
#include "pkg/ui/table/gotableui.h"
#include "players/scene/game.h"

#include <functional>
#include <string>

namespace players_test {
namespace {

using MouseMode = gd::enums::Input::MouseMode;

class LobbyWalk : public PlayerGame {
protected:
    void SetUp() override {
        PlayerGame::SetUp();
        logged = LoggedBy([&] {
            lobby = Instance("res://levels/lobby.tscn");
            session->frames(30); // the pawn lands on the ground at the marker
        });
        player = Child(lobby, U"teapot");
        ASSERT_NE(player, nullptr) << session->tree_dump(lobby);
        pawn = Child(player, U"Pawn");
        // What the server's level information tells a player in the lobby.
        ValueOf<pkg::level::GoLevel>(lobby).InfoLevel(0, 0);
        Settle();
    }
    bool Visible(Object* node, std::u32string_view path) {
        Object* found = Child(node, path);
        EXPECT_NE(found, nullptr) << fakeengine::to_utf8(std::u32string(path));
        return found != nullptr && gd::CanvasItem(found).is_visible();
    }
    bool HintShown(std::u32string_view station) {
        return gd::Node3D(Child(lobby, std::u32string(station) + U"/Hint")).is_visible();
    }
    bool Near(std::u32string_view zone) {
        return gd::Area3D(Child(lobby, zone)).has_overlapping_bodies();
    }
    // Holds the key down until `done` holds (at most `limit` frames), then lets it go.
    int WalkUntil(std::u32string_view key, const std::function<bool()>& done, int limit = 400) {
        session->play(fakeengine::Timeline().key(std::u32string(key), true));
        int walked = 0;
        while (walked < limit && !done()) {
            session->frame();
            ++walked;
        }
        session->play(fakeengine::Timeline().key(std::u32string(key), false));
        session->frames(2);
        Settle();
        return done() ? walked : -1;
    }
    void PressUse() {
        session->play(fakeengine::Timeline().key(U"E", true).after(1).key(U"E", false));
        session->frames(3);
        Settle();
    }
    float PawnZ() { return gd::Node3D(pawn).get_global_position().Z; }

    Object* lobby = nullptr;
    Object* player = nullptr;
    Object* pawn = nullptr;
    std::string logged;
};

TEST_F(LobbyWalk, TheStationZonesSeeThePawnsLayerAndNotTheFloors) {
    EXPECT_TRUE(ErrorLines(logged).empty()) << logged;
    const std::uint32_t pawnLayer = gd::CollisionObject3D(pawn).get_collision_layer();
    const std::uint32_t floorLayer =
        gd::CollisionObject3D(Child(lobby, U"Terrain/Ground")).get_collision_layer();
    for (const std::u32string_view station : {U"Locker", U"Table"}) {
        SCOPED_TRACE(fakeengine::to_utf8(std::u32string(station)));
        const std::u32string zone = std::u32string(station) + U"/Area3D";
        const std::uint32_t mask = gd::CollisionObject3D(Child(lobby, zone)).get_collision_mask();
        EXPECT_NE(mask & pawnLayer, 0u);
        EXPECT_EQ(mask & floorLayer, 0u);
        // Standing on the floor with the pawn at the marker: nobody is near.
        EXPECT_FALSE(Near(zone));
        EXPECT_FALSE(HintShown(station));
    }
}

TEST_F(LobbyWalk, ThePlayerWalksToTheLockerOpensTheInventoryAndWalkingOnClosesIt) {
    Object* inventory = Child(player, U"Inventory");
    ASSERT_NE(inventory, nullptr);
    // "use" at the marker, far from both stations, opens nothing.
    PressUse();
    EXPECT_FALSE(gd::CanvasItem(inventory).is_visible());

    const float start = PawnZ();
    ASSERT_GT(WalkUntil(U"W", [&] { return HintShown(U"Locker"); }), 0)
        << "the pawn walked from z " << start << " to z " << PawnZ();
    EXPECT_TRUE(Near(U"Locker/Area3D"));
    PressUse();
    EXPECT_TRUE(gd::CanvasItem(inventory).is_visible());
    EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_VISIBLE);

    // On towards the table: leaving the locker's zone closes the inventory.
    ASSERT_GT(WalkUntil(U"W", [&] { return !HintShown(U"Locker"); }), 0);
    EXPECT_FALSE(gd::CanvasItem(inventory).is_visible());
    EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_CAPTURED);

    ASSERT_GT(WalkUntil(U"W", [&] { return HintShown(U"Table"); }), 0);
    EXPECT_FALSE(Visible(lobby, U"Table/UI"));
    PressUse();
    EXPECT_TRUE(Visible(lobby, U"Table/UI"));
    EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_VISIBLE);
    // A level of the open table is pressed by its name.
    Object* carrier = Child(lobby, U"Table/UI/UI/Panel/Rows/Levels/level5/UI");
    ASSERT_NE(carrier, nullptr) << session->tree_dump(Child(lobby, U"Table"));
    ASSERT_TRUE(session->press(carrier));
    Settle();
    EXPECT_EQ(ValueOf<pkg::ui::table::GoTableUI>(Child(lobby, U"Table/UI")).SelectedLevel,
              "level5");
    PressUse();
    EXPECT_FALSE(Visible(lobby, U"Table/UI"));
    EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_CAPTURED);
    EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
}

// A placed tower in the first level: the info zone stays empty on the floor and counts the pawn
// once it walks up.
TEST_F(OfflinePlayer, ATowersInfoZoneCountsThePawnAndNotTheFloor) {
    using pkg::scenes::towers::tower::GoTower;
    Object* tower = Instance<GoTower>(
        "res://scenes/towers/tower.tscn",
        [](GoTower& value) {
            value.Init(nullptr, gd::Transform3D{gd::Basis::Identity, {0, 0, -4}}, "");
        },
        level);
    ASSERT_NE(tower, nullptr);
    session->frames(10);
    Object* zone = Child(tower, U"Info/Area3D");
    ASSERT_NE(zone, nullptr);
    EXPECT_FALSE(gd::Area3D(zone).has_overlapping_bodies()) << "the floor is no body near";

    // The pawn walks up to the tower: the zone now holds a body, and nothing else is near.
    gd::Node3D(Child(player, U"Pawn")).set_global_position(gd::Vector3{0, 0, -2});
    session->frames(5);
    Settle();
    EXPECT_TRUE(gd::Area3D(zone).has_overlapping_bodies());
    gd::Node3D(Child(player, U"Pawn")).set_global_position(gd::Vector3{0, 0, 20});
    session->frames(5);
    Settle();
    EXPECT_FALSE(gd::Area3D(zone).has_overlapping_bodies());
}

} // namespace
} // namespace players_test
