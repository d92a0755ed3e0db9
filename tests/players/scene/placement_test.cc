// The placement ghost in the game's first level, driven as a player drives it: a slot key, the
// camera pitched down onto the ground, the mouse button; over the open floor and past its edge.
#include "classdb/BoxMesh/BoxMesh.h"
#include "classdb/CharacterBody3D/CharacterBody3D.h"
#include "classdb/RayCast3D/RayCast3D.h"
#include "classdb/StandardMaterial3D/StandardMaterial3D.h"
#include "classdb/StaticBody3D/StaticBody3D.h"
#include "core/timeline.h"
#include "pkg/scenes/towers/engine.h"
#include "pkg/scenes/towers/place/place.h"
#include "pkg/scenes/towers/tower/tower.h"
#include "players/scene/game.h"

#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace players_test {
namespace {

using pkg::scenes::towers::place::GoTowerPlace;

struct Rgba {
    float red, green, blue, alpha;
};

struct Placed {
    std::string id;
    gd::Transform3D transform;
    float height = 0;
};

// Level1's ground is a 200 by 200 slab with its top at y = 0.
constexpr float kGroundEdge = 100;

class LevelGhost : public OfflinePlayer {
protected:
    void SetUp() override {
        OfflinePlayer::SetUp();
        ASSERT_NE(game->Pawn, nullptr);
        ghost = game->Pawn->TowerPlace;
        ASSERT_NE(ghost, nullptr);
        game->SignalPlace.Call([this](std::string id, gd::Transform3D transform, float height) {
            placed.push_back({std::move(id), transform, height});
        });
    }

    // The pawn stands at `at`; the camera catches up before anything is aimed.
    void MovePawn(gd::Vector3 at) {
        gd::Node3D(game->Pawn->Super()).set_global_position(at);
        session->frames(60);
    }
    gd::Vector3 PawnAt() { return gd::Node3D(game->Pawn->Super()).get_global_position(); }
    // Slot 1's key, which enters build mode with its tower or leaves it again.
    void PressSlot() {
        Play(fakeengine::Timeline()
                 .action(U"tower_place_1", true)
                 .after(1)
                 .action(U"tower_place_1", false),
             3);
    }
    // Slot 1's tower, the camera pitched down by 20 degrees as the demo does, then time to settle.
    void AimDown() {
        PressSlot();
        Play(fakeengine::Timeline().mouse_motion(0, 200), 90);
        ASSERT_TRUE(game->States().IsActiveState("build"));
        ASSERT_TRUE(ghost->Sized());
    }
    // Back to the shoot state with the camera level again after `pitch` in all.
    void Leave(double pitch) {
        PressSlot();
        ASSERT_TRUE(game->States().IsActiveState("shoot"));
        Play(fakeengine::Timeline().mouse_motion(0, -pitch), 5);
    }
    void Click() {
        Play(fakeengine::Timeline().mouse_button(1, true).after(2).mouse_button(1, false), 10);
    }
    gd::Vector3 GhostAt() { return ghost->Preview.get_global_position(); }
    // The box's colour as the player sees it.
    Rgba Colour() {
        auto [box, isBox] = gd::Object::As<gd::BoxMesh>(ghost->Preview.Mesh.get_mesh());
        EXPECT_TRUE(isBox);
        auto [material, isStandard] = gd::Object::As<gd::StandardMaterial3D>(box.get_material());
        EXPECT_TRUE(isStandard);
        return std::bit_cast<Rgba>(material.get_albedo());
    }

    GoTowerPlace* ghost = nullptr;
    std::vector<Placed> placed;
};

TEST_F(LevelGhost, OverTheOpenGroundTheGhostSettlesGreenAheadAndTheClickPlacesIt) {
    const gd::Vector3 pawn = PawnAt();
    const std::string out = LoggedBy([&] { AimDown(); });
    EXPECT_TRUE(ghost->Settled());
    EXPECT_TRUE(ghost->Preview.is_visible());
    EXPECT_TRUE(ghost->Preview.is_on_floor());
    const gd::Vector3 at = GhostAt();
    EXPECT_NEAR(at.Y, 0, 0.01) << "standing on the ground";
    EXPECT_LT(at.Z, pawn.Z - 1) << "ahead of the pawn, which faces -Z";
    EXPECT_LE(gd::Vector3::Length(at - pawn), pkg::scenes::towers::place::kMaxPlaceDistance);
    // Colouring runs before each sweep: a nudge of the aim colours the settled spot.
    Play(fakeengine::Timeline().mouse_motion(0, 5), 10);
    EXPECT_TRUE(ghost->LastColor());
    const Rgba colour = Colour();
    EXPECT_EQ(colour.red, 0);
    EXPECT_EQ(colour.green, 1);
    EXPECT_FLOAT_EQ(colour.alpha, 0.3F) << "alpha kept";

    const gd::Vector3 before = GhostAt();
    Click();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].id, "teapot");
    EXPECT_NEAR(placed[0].transform.Origin.X, before.X, 0.01);
    EXPECT_NEAR(placed[0].transform.Origin.Y, before.Y, 0.01);
    EXPECT_NEAR(placed[0].transform.Origin.Z, before.Z, 0.01);
    EXPECT_FLOAT_EQ(placed[0].height, ghost->CollHeight());
    EXPECT_GT(placed[0].height, 0.1F);
    EXPECT_TRUE(ghost->Settled()) << "swept back out to the same spot";
    EXPECT_EQ(ErrorLines(out), std::vector<std::string>{});
}

TEST_F(LevelGhost, PastTheGroundsEdgeTheGhostIsRedAndTheClickPlacesNothing) {
    // Where the ghost lands in front of a pawn on open ground tells how far the pawn must stand
    // from the edge for the ghost to hang over it.
    const gd::Vector3 pawn = PawnAt();
    AimDown();
    const float ahead = pawn.Z - GhostAt().Z;
    ASSERT_GT(ahead, 1);
    Leave(200);

    struct Row {
        const char* what;
        float beyond; // how far the ghost's centre would stand past the edge
    };
    const Row rows[] = {
        {"its front corners over the edge", -0.1F},
        {"wholly past the edge", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        placed.clear();
        MovePawn({0, pawn.Y, -kGroundEdge + ahead - row.beyond});
        AimDown();
        Play(fakeengine::Timeline().mouse_motion(0, 5), 10);
        EXPECT_FALSE(ghost->LastColor());
        const Rgba colour = Colour();
        EXPECT_EQ(colour.red, 1);
        EXPECT_EQ(colour.green, 0);
        Click();
        EXPECT_TRUE(placed.empty());
        Leave(205);
    }
}

// A tower's shield bubble is wide and stands around the tower: shots must strike it, while the
// aim ray (sell, upgrade, the info panel) and the ghost's sweep, floor rays and footprint must
// see through it to the towers and the ground.
TEST_F(LevelGhost, TheShieldIsStruckByShotsAndSeenThroughByTheAimAndTheGhost) {
    Object* tower = Instance<pkg::scenes::towers::tower::GoTower>(
        "res://scenes/towers/tower.tscn",
        [](pkg::scenes::towers::tower::GoTower& value) {
            value.Init(nullptr, gd::Transform3D{gd::Basis::Identity, {5, 0, 0}}, "");
        },
        level);
    const std::uint32_t shield =
        gd::StaticBody3D(Child(tower, U"VFX/Shield")).get_collision_layer();
    const std::uint32_t body = gd::StaticBody3D(tower).get_collision_layer();
    ASSERT_NE(shield, 0u);

    Object* shot = Instance("res://scenes/projectiles/projectile.tscn", {}, level);
    ASSERT_NE(shot, nullptr);
    const std::uint32_t shots =
        gd::CharacterBody3D(Child(shot, U"Projectile")).get_collision_mask();
    gd::Node(shot).queue_free();

    struct Row {
        const char* what;
        std::uint32_t mask;
        bool seesShield;
        bool mustSeeTower;
    };
    const Row rows[] = {
        {"a shot", shots, true, true},
        {"the aim ray",
         gd::RayCast3D(Child(player, U"Camera/Pivot/SpringArm3D/Camera3D/RayCast3D"))
             .get_collision_mask(),
         false, true},
        {"the ghost's sweep", ghost->Preview.get_collision_mask(), false, false},
        {"a floor ray", ghost->Preview.Mesh.RayCast3D1.get_collision_mask(), false, false},
        {"the footprint", ghost->Preview.DetectionInside.get_collision_mask(), false, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ((row.mask & shield) != 0, row.seesShield) << row.what;
        if (row.mustSeeTower) {
            EXPECT_NE(row.mask & body, 0u) << row.what;
        }
    }
}

} // namespace
} // namespace players_test
