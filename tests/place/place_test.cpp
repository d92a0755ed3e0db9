// The placement ghost over a floor, a wall and a standing tower: settling, the sweeps it skips,
// the rotate keys, the validity checks behind TryPlace and the scenes with wrong resources.
#include "classdb/Node3D/Node3D.h"
#include "core/timeline.h"
#include "pkg/scenes/towers/builder/builder.h"
#include "pkg/scenes/towers/engine.h"
#include "pkg/scenes/towers/place/place.h"
#include "support/game_world.h"
#include "towers/fixture.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace place_test {
namespace {

using fakeengine::Object;
using pkg::scenes::towers::place::GoTowerPlace;
using towers_test::ExpectNear;
using towers_test::MakeTower;

struct Placed {
    std::string id;
    gd::Transform3D transform;
    float height = 0;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Ghost : public support::GameWorld {
protected:
    void SetUp() override {
        StartGame<pkg::scenes::towers::builder::GoTowerPart,
                  pkg::scenes::towers::builder::GoTowerBuilder, GoTowerPlace>(
            "place_test",
            {support::FromGame("scenes/towers"), support::FromGame("scenes/projectiles"),
             support::FromGame("assets/models/towers/parts"), support::FromTestData("world")});
    }

    // The world, then the ghost standing in for the pawn at `from`.
    GoTowerPlace& Make(gd::Vector3 from = {0, 1, 0},
                       std::string_view scene = "res://scenes/towers/place.tscn") {
        if (!world) {
            world = Instance("res://world/floor.tscn");
        }
        place_node = Instance(scene);
        gd::Node3D(place_node).set_position(from);
        session->frame();
        GoTowerPlace& value = ValueOf<GoTowerPlace>(place_node);
        value.SignalPlace.Call([this](std::string id, gd::Transform3D transform, float height) {
            placed.push_back({std::move(id), transform, height});
        });
        return value;
    }
    // A scene of the game's ghost with one text replaced.
    std::string Variant(std::string_view name, std::string_view from, std::string_view to) {
        std::string text = ReadAll(support::kGameDir + "/scenes/towers/place.tscn");
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) {
            text.replace(at, from.size(), to);
        }
        std::ofstream(project / "scenes/towers" / (std::string(name) + ".tscn")) << text;
        return "res://scenes/towers/" + std::string(name) + ".tscn";
    }
    // Enables the ghost and lets it settle at `aim`; false when it never settles.
    bool SettleAt(GoTowerPlace& place, gd::Vector3 aim, float yaw = 0,
                  gd::Vector3 normal = {0, 1, 0}) {
        EXPECT_TRUE(place.SetPositions(yaw, aim, normal));
        for (int frame = 0; frame < 30; ++frame) {
            session->frame();
            if (place.Settled()) {
                // Rays and areas catch up with the settled ghost in the next physics step.
                session->frame();
                return true;
            }
        }
        return false;
    }
    std::size_t Sweeps() const {
        std::size_t count = 0;
        for (const auto& entry : session->physics_log()) {
            count += entry.call == "move_and_collide" ? 1 : 0;
        }
        return count;
    }
    void Press(std::initializer_list<std::u32string> actions) {
        fakeengine::Timeline timeline;
        timeline.after(1);
        for (const std::u32string& action : actions) {
            timeline.action(action, true);
        }
        for (const std::u32string& action : actions) {
            timeline.after(1).action(action, false);
        }
        session->play(std::move(timeline));
        session->frames(3);
    }
    gd::Vector3 GhostAt(GoTowerPlace& place) { return place.Preview.get_global_position(); }

    Object* world = nullptr;
    Object* place_node = nullptr;
    std::vector<Placed> placed;
};

TEST_F(Ghost, SettlesOnTheFloorAndPlacesOnceThenResettlesOnTheSpot) {
    GoTowerPlace& place = Make();
    EXPECT_FALSE(place.SetPositions(0, {3, 0, 0}, {0, 1, 0})) << "disabled";
    place.TryPlace();
    place.Enable(MakeTower());
    place.TryPlace();
    EXPECT_TRUE(placed.empty()) << "nothing before the model is built";
    EXPECT_FALSE(place.Preview.is_visible());

    ASSERT_TRUE(SettleAt(place, {3, 0, 2}));
    EXPECT_TRUE(place.Preview.is_visible());
    ExpectNear(GhostAt(place), {3, 0, 2}, 0.01F);
    const float height = place.CollHeight();
    EXPECT_GT(height, 0.1F);
    ExpectNear(place.Preview.TowerPreview->TowerRadius.get_global_rotation_degrees(), {0, 0, 0});

    place.TryPlace();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].id, "T1");
    EXPECT_FLOAT_EQ(placed[0].height, height);
    ExpectNear(placed[0].transform.Origin, {3, 0, 2}, 0.01F);
    ExpectNear(place.Preview.get_position(), {0, 0, 0});
    EXPECT_FALSE(place.Settled());
    session->frames(3);
    EXPECT_TRUE(place.Settled());
    ExpectNear(GhostAt(place), {3, 0, 2}, 0.01F);
    EXPECT_EQ(placed.size(), 1u) << "one placement a request";
}

TEST_F(Ghost, SweepsOnlyForAnAimMoveOverATenthOrANewYaw) {
    GoTowerPlace& place = Make();
    place.Enable(MakeTower());
    ASSERT_TRUE(SettleAt(place, {3, 0, 2}));
    struct Row {
        const char* what;
        float yaw;
        gd::Vector3 aim;
        std::size_t sweeps;
    };
    const Row rows[] = {
        {"a move of 0.05", 0, {3.05F, 0, 2}, 0},
        {"the same aim again", 0, {3.05F, 0, 2}, 0},
        {"a new yaw", 0.5F, {3.05F, 0, 2}, 1},
        {"a move of 0.5", 0.5F, {3.5F, 0, 2}, 1},
    };
    for (const Row& row : rows) {
        const std::size_t before = Sweeps();
        EXPECT_TRUE(place.SetPositions(row.yaw, row.aim, {0, 1, 0}));
        session->frames(3);
        EXPECT_EQ(Sweeps() - before, row.sweeps) << row.what;
        EXPECT_TRUE(place.Settled()) << row.what;
    }
}

TEST_F(Ghost, RotateKeysTurnTheGhostAndTheTurnCarriesToTheNextTower) {
    GoTowerPlace& place = Make();
    place.Enable(MakeTower());
    ASSERT_TRUE(SettleAt(place, {3, 0, 2}));

    std::size_t before = Sweeps();
    Press({U"tower_place_rotate_right"});
    EXPECT_FLOAT_EQ(place.Rotation(), 0.4F);
    EXPECT_EQ(Sweeps() - before, 1u);
    const gd::Basis turned = place.Preview.get_global_transform().Basis;
    EXPECT_NEAR(turned.X.X, std::cos(0.4F), 1e-3);
    EXPECT_NEAR(turned.Y.Y, 1, 1e-3) << "upright on the floor";

    before = Sweeps();
    Press({U"tower_place_rotate_right", U"tower_place_rotate_left"});
    EXPECT_FLOAT_EQ(place.Rotation(), 0.4F);
    EXPECT_EQ(Sweeps() - before, 1u) << "both keys still run one pass";

    place.Disable();
    EXPECT_FALSE(place.Preview.is_visible());
    place.Enable(MakeTower());
    ASSERT_TRUE(SettleAt(place, {-3, 0, 2}));
    EXPECT_FLOAT_EQ(place.Rotation(), 0.4F);
    EXPECT_NEAR(place.Preview.get_global_transform().Basis.X.X, std::cos(0.4F), 1e-3);
}

TEST_F(Ghost, InvalidSpotsAreRedAndPlaceNothing) {
    struct Row {
        const char* what;
        gd::Vector3 from;
        gd::Vector3 aim;
    };
    const Row rows[] = {
        {"farther than 10", {0, 1, 0}, {15, 0, 0}},
        {"a tower in the footprint", {0, 1, 0}, {0, 0, 6}},
        {"a corner over the edge", {14, 1, 0}, {19.9F, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        placed.clear();
        GoTowerPlace& place = Make(row.from);
        place.Enable(MakeTower());
        ASSERT_TRUE(SettleAt(place, row.aim));
        place.TryPlace();
        EXPECT_TRUE(placed.empty());
        EXPECT_FALSE(place.LastColor());
    }
}

// The corner rays are cast when the spot is checked, not kept from the last physics step: the
// ground dropped away under a settled ghost refuses a placement asked for in the same frame.
TEST_F(Ghost, TryPlaceCastsTheCornerRaysAfresh) {
    GoTowerPlace& place = Make();
    place.Enable(MakeTower());
    ASSERT_TRUE(SettleAt(place, {3, 0, 2}));
    const std::size_t before = Sweeps();
    session->frames(5);
    EXPECT_EQ(Sweeps(), before) << "a settled ghost stays put";
    Object* floor = Child(world, U"Floor");
    ASSERT_NE(floor, nullptr);
    gd::Node3D(floor).set_position(gd::Vector3{0, -5, 0});
    place.TryPlace();
    EXPECT_TRUE(placed.empty());
    EXPECT_FALSE(place.LastColor());

    gd::Node3D(floor).set_position(gd::Vector3{0, -0.5F, 0});
    place.TryPlace();
    ASSERT_EQ(placed.size(), 1u) << "back under the ghost, the same frame";
}

TEST_F(Ghost, AWalledBaseStandsOnTheWallByTheCameraNormal) {
    auto tower = MakeTower();
    tower->SlotBase->Walled = true;
    GoTowerPlace& place = Make({-15, 1, 0});
    place.Enable(tower);
    ASSERT_TRUE(SettleAt(place, {-20, 3, 0}, 0, {1, 0, 0}));
    ExpectNear(place.Preview.get_global_transform().Basis.Y, {1, 0, 0}, 1e-3F);
    // Swept again lying on its side, it reaches the wall itself.
    ASSERT_TRUE(SettleAt(place, {-20, 3.5F, 0}, 0, {1, 0, 0}));
    EXPECT_FALSE(place.Preview.is_on_floor());
    place.TryPlace();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_NEAR(placed[0].transform.Origin.X, -20, 0.01);

    // A normal with no direction leaves the ghost upright at the player's yaw.
    const float nan = std::nanf("");
    for (const gd::Vector3 normal : {gd::Vector3{0, 0, 0}, gd::Vector3{nan, 1, 0}}) {
        ASSERT_TRUE(SettleAt(place, {-20, 1.5F, 0}, 0.25F, normal));
        const gd::Basis basis = place.Preview.get_global_transform().Basis;
        ExpectNear(basis.Y, {0, 1, 0}, 1e-3F);
        EXPECT_NEAR(basis.X.X, std::cos(0.25F), 1e-3);
        ASSERT_TRUE(SettleAt(place, {-20, 3.5F, 0}, 0, {1, 0, 0}));
    }
}

TEST_F(Ghost, AnAimAtTheOriginNeverMovesTheGhost) {
    GoTowerPlace& place = Make();
    place.Enable(MakeTower());
    const std::size_t before = Sweeps();
    EXPECT_TRUE(place.SetPositions(0, {0, 0, 0}, {0, 1, 0}));
    session->frames(5);
    EXPECT_EQ(Sweeps(), before);
    place.TryPlace();
    EXPECT_TRUE(placed.empty());
}

TEST_F(Ghost, ANullTowerLeavesTheGhostDisabled) {
    GoTowerPlace& place = Make();
    const std::string logged = towers_test::LoggedBy([&] { place.Enable(nullptr); });
    EXPECT_NE(logged.find("no tower to place"), std::string::npos) << logged;
    EXPECT_FALSE(place.Enabled());
    EXPECT_FALSE(place.SetPositions(0, {3, 0, 2}, {0, 1, 0}));
}

TEST_F(Ghost, WrongSceneResourcesAreLoggedAndTheGhostNeverPlaces) {
    struct Row {
        const char* name;
        const char* from;
        const char* to;
        const char* message;
    };
    const Row rows[] = {
        {"ghost_sphere",
         "[sub_resource type=\"BoxShape3D\" id=\"BoxShape3D_ghost\"]\nsize = Vector3(1, 1, 1)",
         "[sub_resource type=\"SphereShape3D\" id=\"BoxShape3D_ghost\"]",
         "Collision is not BoxShape3D.Instance"},
        {"inside_sphere",
         "[sub_resource type=\"BoxShape3D\" id=\"BoxShape3D_inside\"]\nsize = Vector3(1, 1, 1)",
         "[sub_resource type=\"SphereShape3D\" id=\"BoxShape3D_inside\"]",
         "Collision2 is not BoxShape3D.Instance"},
        {"mesh_array",
         "[sub_resource type=\"BoxMesh\" id=\"BoxMesh_box\"]\nmaterial = "
         "SubResource(\"StandardMaterial3D_box\")",
         "[sub_resource type=\"ArrayMesh\" id=\"BoxMesh_box\"]", "mesh is not BoxMesh.Instance"},
        {"material_shader",
         "[sub_resource type=\"StandardMaterial3D\" id=\"StandardMaterial3D_box\"]\nalbedo_color = "
         "Color(1, 0, 0, 0.3)",
         "[sub_resource type=\"ShaderMaterial\" id=\"StandardMaterial3D_box\"]",
         "Material is not StandardMaterial3D.Instance"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        placed.clear();
        const std::string path = Variant(row.name, row.from, row.to);
        GoTowerPlace& place = Make({0, 1, 0}, path);
        const std::string logged = towers_test::LoggedBy([&] {
            place.Enable(MakeTower());
            EXPECT_TRUE(place.SetPositions(0, {3, 0, 2}, {0, 1, 0}));
            session->frames(20);
            place.TryPlace();
        });
        EXPECT_NE(logged.find(row.message), std::string::npos) << logged;
        if (std::string_view(row.name) == "material_shader") {
            EXPECT_EQ(placed.size(), 1u) << "the colour alone fails: the spot is still valid";
        } else {
            EXPECT_TRUE(placed.empty());
            EXPECT_FALSE(place.Sized());
        }
    }
}

} // namespace
} // namespace place_test
