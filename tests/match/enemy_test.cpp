// The enemy by frame: its name and start, the smoothed move toward the server's position, the
// model's heading, the hit and death effects, a frozen enemy, and what the server may call.
#include "classdb/CollisionShape3D/CollisionShape3D.h"
#include "classdb/Label/Label.h"
#include "classdb/ProgressBar/ProgressBar.h"
#include "core/net.h"
#include "fixture.h"
#include "pkg/enemy/enemy.h"
#include "pkg/scenes/projectile/engine.h"

#include <functional>
#include <limits>

namespace match_test {
namespace {

using pkg::enemy::GoEnemy;
using pkg::scenes::projectile::FromEngine;

class Enemy : public Match {
protected:
    // The tank scene with its members set before it enters the tree, as the spawner sets them.
    GoEnemy& MakeEnemy(const std::function<void(GoEnemy&)>& prepare) {
        const gd::PackedScene scene =
            gd::classdb::Resource::Load<gd::PackedScene>("res://scenes/enemies/tank.tscn");
        const gd::Node root =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        node = static_cast<Object*>(root.engine_pointer());
        GoEnemy& enemy = ValueOf<GoEnemy>(node);
        prepare(enemy);
        gd::Node(session->root())
            .add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        Settle();
        return enemy;
    }
    gd::Vector3 PawnAt(GoEnemy& enemy) { return enemy.Pawn.get_global_position(); }
    Object* node = nullptr;
};

TEST_F(Enemy, ItIsNamedByItsIdAndStartsAtItsPosition) {
    struct Case {
        std::string id;
        std::string name;
        std::string logged;
    };
    const Case cases[] = {
        {"E42", "E42", ""},
        {"", "teapot", "ID is empty"},
        {"../E42", "teapot", "ValidateID"},
    };
    for (const Case& test : cases) {
        std::string log;
        GoEnemy* made = nullptr;
        log = LoggedOver([&] {
            made = &MakeEnemy([&](GoEnemy& enemy) {
                enemy.ID = test.id;
                enemy.InitPos = {3, 1, -2};
            });
        });
        EXPECT_EQ(NameOf(node), test.name);
        EXPECT_EQ(PawnAt(*made), (gd::Vector3{3, 1, -2}));
        if (!test.logged.empty()) {
            EXPECT_TRUE(Contains(log, test.logged)) << log;
        } else {
            EXPECT_FALSE(Contains(log, "ERROR")) << log;
        }
        gd::Node(node).queue_free();
        session->frame();
    }
    const std::string log = LoggedOver([&] { MakeEnemy([](GoEnemy& enemy) { enemy.ID = "E1"; }); });
    EXPECT_TRUE(Contains(log, "InitPos is zero")) << log;
}

TEST_F(Enemy, ItMovesTowardTheServersPositionUnclampedAndTurnsItsModel) {
    struct Case {
        double delta;
        gd::Vector3 after;
    };
    // From (1, 0, 1) toward (9, 0, -7): a weight of 4 x delta.
    const Case cases[] = {
        {0.25, {9, 0, -7}},
        {0.125, {5, 0, -3}},
        {0.5, {17, 0, -15}},
    };
    for (const Case& test : cases) {
        GoEnemy& enemy = MakeEnemy([](GoEnemy& value) {
            value.ID = "E1";
            value.InitPos = {1, 0, 1};
        });
        session->frame();
        EXPECT_EQ(PawnAt(enemy), (gd::Vector3{1, 0, 1})) << "zero coordinates: it waits";
        enemy.Coordinates = {9, 0, -7};
        enemy.RotationGo = 1.5F;
        engine().frame_delta = test.delta;
        session->frame();
        EXPECT_EQ(PawnAt(enemy), test.after) << test.delta;
        EXPECT_FLOAT_EQ(enemy.Pawn.Model.get_global_rotation().Y, 1.5F);
        enemy.RotationGo = -0.5F; // a new heading from the server turns the model again
        session->frame();
        EXPECT_FLOAT_EQ(enemy.Pawn.Model.get_global_rotation().Y, -0.5F);
        engine().frame_delta = 1.0 / 60.0;
        gd::Node(node).queue_free();
        session->frame();
    }
}

// Each step starts from where the pawn is: moved by its parent or by a push since the last frame,
// it goes on from there.
TEST_F(Enemy, EachStepStartsFromWhereThePawnIsNow) {
    GoEnemy& enemy = MakeEnemy([](GoEnemy& value) {
        value.ID = "E1";
        value.InitPos = {1, 0, 1};
    });
    enemy.Coordinates = {9, 0, -7};
    engine().frame_delta = 0.125;
    session->frame();
    ASSERT_EQ(PawnAt(enemy), (gd::Vector3{5, 0, -3}));
    // Pushed back to the start: the half-way step is taken again.
    enemy.Pawn.set_global_position(gd::Vector3{1, 0, 1});
    session->frame();
    EXPECT_EQ(PawnAt(enemy), (gd::Vector3{5, 0, -3}));
    // The enemy's root carried 4 along x: the pawn goes half-way from (9, 0, -3).
    gd::Node3D(node).set_global_position(gd::Vector3{4, 0, 0});
    session->frame();
    EXPECT_EQ(PawnAt(enemy), (gd::Vector3{9, 0, -5}));
    engine().frame_delta = 1.0 / 60.0;
}

TEST_F(Enemy, UnusableCoordinatesSkipTheMoveWithOneLine) {
    GoEnemy& enemy = MakeEnemy([](GoEnemy& value) {
        value.ID = "E1";
        value.InitPos = {1, 0, 1};
    });
    enemy.Coordinates = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
    const std::string log = LoggedOver([&] { session->frames(5); });
    EXPECT_EQ(PawnAt(enemy), (gd::Vector3{1, 0, 1}));
    std::size_t lines = 0;
    for (std::size_t at = log.find("coordinates are not finite"); at != std::string::npos;
         at = log.find("coordinates are not finite", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1U) << log;
}

TEST_F(Enemy, UnusableNumbersFromTheServerMoveAndShootNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const gd::Vector3 unusable[] = {{nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}};
    // A start that is no position: the pawn stays where the scene put it, the enemy still joins
    // under its name and answers the server.
    for (const gd::Vector3& start : unusable) {
        GoEnemy* made = nullptr;
        const std::string log = LoggedOver([&] {
            made = &MakeEnemy([&](GoEnemy& enemy) {
                enemy.ID = "E1";
                enemy.InitPos = start;
            });
        });
        EXPECT_TRUE(Contains(log, "InitPos is not finite")) << log;
        EXPECT_EQ(PawnAt(*made), (gd::Vector3{0, 0, 0}));
        EXPECT_EQ(NameOf(node), "E1");
        EXPECT_TRUE(engine().network->rpc_config(node, "attack").has_value());
        gd::Node(node).queue_free();
        session->frame();
    }
    // A target that is no position fires nothing; a usable one, the control, fires one shot.
    struct Case {
        gd::Vector3 target;
        bool fired;
    };
    const Case targets[] = {
        {{4, 0, 4}, true},
        {unusable[0], false},
        {unusable[1], false},
        {unusable[2], false},
    };
    for (const Case& test : targets) {
        GoEnemy& enemy = MakeEnemy([](GoEnemy& value) {
            value.ID = "E1";
            value.InitPos = {1, 0, 1};
        });
        ASSERT_NE(enemy.ProjectilePool, nullptr);
        const std::string log = LoggedOver([&] { enemy.Attack(test.target); });
        const bool fired = enemy.ProjectilePool->Size() == 1 &&
                           enemy.ProjectilePool->At(0) != nullptr &&
                           enemy.ProjectilePool->At(0)->Moving();
        EXPECT_EQ(fired, test.fired) << test.target.X << " " << test.target.Y << " " << log;
        EXPECT_EQ(Contains(log, "attack target is not finite"), !test.fired) << log;
        if (!test.fired) {
            EXPECT_EQ(enemy.ProjectilePool->Size(), 0U);
        }
        gd::Node(node).queue_free();
        session->frame();
    }
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Enemy, DyingHidesItAndPlaysTheExplosionAboveThePawn) {
    GoEnemy& enemy = MakeEnemy([](GoEnemy& value) {
        value.ID = "E1";
        value.InitPos = {2, 0, 2};
    });
    enemy.Die();
    Settle();
    EXPECT_FALSE(enemy.Pawn.Model.is_visible());
    EXPECT_EQ(enemy.Pawn.get_collision_layer(), 0U);
    EXPECT_TRUE(enemy.Pawn.Collision.is_disabled());
    Object* explosion = Child(node, U"Pawn/Explosion");
    ASSERT_NE(explosion, nullptr);
    const gd::Node3D effect(explosion);
    EXPECT_EQ(effect.get_global_position(), (gd::Vector3{2, 1, 2}));
    // The tank's scene sets explosion_scale 1.5.
    EXPECT_EQ(effect.get_scale(), (gd::Vector3{1.5F, 1.5F, 1.5F}));
    ASSERT_FALSE(session->animations().empty());
    EXPECT_EQ(session->animations().back().name, "play");
    // The enemy stays until the server despawns it.
    EXPECT_NE(Child(session->root(), U"E1"), nullptr);
}

TEST_F(Enemy, AHitUpdatesTheBarAndShowsTheDamageAboveThePawn) {
    struct Case {
        bool sceneNumbers; // the enemy scene's own damage numbers, or none
        float damage;
        std::string shown; // the number's text; empty when none is shown
        std::string logged;
    };
    const Case cases[] = {
        {true, 5, "5", ""},
        {true, 12.5F, "12", ""}, // the tie rounds to even
        {false, 5, "", "DamageNumbers is not ok"},
    };
    for (const Case& test : cases) {
        GoEnemy& enemy = MakeEnemy([&](GoEnemy& value) {
            value.ID = "E1";
            value.InitPos = {2, 0, 2};
            if (!test.sceneNumbers) {
                value.DamageNumbers = {};
            }
        });
        const std::string log = LoggedOver([&] { enemy.Hit(test.damage, 30, 60); });
        EXPECT_EQ(gd::ProgressBar(Child(node, U"Pawn/HPBar/Sprite3D/SubViewport/ProgressBar"))
                      .get_value(),
                  50);
        Object* number = Child(node, U"Pawn/DamageNumbers");
        if (test.shown.empty()) {
            EXPECT_EQ(number, nullptr);
            EXPECT_TRUE(Contains(log, test.logged)) << log;
        } else {
            ASSERT_NE(number, nullptr) << test.damage << log;
            EXPECT_TRUE(gd::Node(number).IsClass("GoDamageNumbers"));
            EXPECT_EQ(gd::String::Take(
                          gd::Label(Child(number, U"Sprite3D/SubViewport/UI/Label")).get_text()),
                      test.shown);
            // Two above the pawn, rising from there.
            EXPECT_EQ(gd::Node3D(number).get_global_position(), (gd::Vector3{2, 2, 2}));
            EXPECT_FALSE(Contains(log, "ERROR")) << log;
        }
        gd::Node(node).queue_free();
        session->frame();
    }
}

TEST_F(Enemy, AFrozenEnemyDoesNothingAndTheServerAloneCallsIt) {
    GoEnemy& enemy = MakeEnemy([](GoEnemy& value) {
        value.ID = "E1";
        value.InitPos = {2, 0, 2};
        value.Stop = true;
    });
    EXPECT_FALSE(PhysicsOn(node));
    enemy.Coordinates = {9, 9, 9};
    session->frame();
    EXPECT_EQ(PawnAt(enemy), (gd::Vector3{0, 0, 0}));
    for (const char* rpc : {"hit", "die", "attack"}) {
        const std::optional<fakeengine::RpcConfig> config = engine().network->rpc_config(node, rpc);
        ASSERT_TRUE(config.has_value()) << rpc;
        EXPECT_EQ(config->mode, 2) << rpc;
        EXPECT_EQ(config->channel, 2) << rpc;
    }
}

} // namespace
} // namespace match_test
