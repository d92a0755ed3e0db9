// The tower test scene in an editor session and in a running game: a shot a second from the
// head's connector, projectiles reused, and the pool stepped once a frame either way.
#include "pkg/hpbar/gohpbar.h"
#include "pkg/scenes/projectile/projectile.h"
#include "pkg/scenes/towers/builder/builder.h"
#include "pkg/scenes/towers/test/testscene.h"
#include "pkg/tools/vfx/registered.h"
#include "support/game_world.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace special_test {
namespace {

using fakeengine::Object;
using pkg::scenes::projectile::GoProjectilePool;
using pkg::scenes::towers::test::GoTowerTestScene;

// Runs the tower test scene twice, as an editor session and as a game, chosen by the bool
// parameter. SetUp starts the session and instances the scene; from then on testScene and pool
// point into that scene and session steps it. ShotFrames is the clock of the shooting tests: it
// runs one frame at a time and reads the scene's timeout to learn when a shot left. The tests then
// look at the pool's size, the virtuals each class answers and the distance a projectile covers in
// a frame.
class TestScene : public support::GameWorld, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        fakeengine::Options options;
        options.editor = GetParam();
        StartGame<pkg::tools::vfx::GoVFX, pkg::scenes::projectile::GoProjectile, GoProjectilePool,
                  pkg::scenes::towers::builder::GoTowerPart, GoTowerTestScene>(
            "special_scene",
            {support::FromGame("scenes/projectiles"), support::FromGame("scenes/towers/test"),
             support::FromGame("assets/models/towers/parts")},
            std::move(options));
        // A fatal assertion inside a called function ends only that function, so the set-up asks
        // here before it goes on to use the session.
        ASSERT_FALSE(HasFatalFailure());
        node = Instance("res://scenes/towers/test/test.tscn");
        ASSERT_NE(node, nullptr);
        testScene = &ValueOf<GoTowerTestScene>(node);
        ASSERT_NE(testScene->Shooter.ProjectilePool, nullptr);
        pool = testScene->Shooter.ProjectilePool;
    }
    // The frames (counted from the scene's arrival) on which a shot left, over `count` frames.
    std::vector<int> ShotFrames(int count) {
        std::vector<int> shots;
        for (int frame = 1; frame <= count; ++frame) {
            const float before = testScene->Timeout();
            session->frame();
            // A timeout that fell across the frame is taken as the shot; a frame that leaves it
            // equal or higher counts as none.
            if (testScene->Timeout() < before) {
                shots.push_back(frame);
            }
        }
        return shots;
    }

    Object* node = nullptr;
    GoTowerTestScene* testScene = nullptr;
    GoProjectilePool* pool = nullptr;
};

TEST_P(TestScene, ShootsEverySixtyOneFramesAndReusesProjectiles) {
    // 61 * 6 is 366 frames, so the sixth shot falls on the very last one; a frame fewer would show
    // five.
    const std::vector<int> shots = ShotFrames(61 * 6);
    EXPECT_EQ(shots, (std::vector<int>{61, 122, 183, 244, 305, 366}));
    ASSERT_GE(pool->Size(), 1u);
    EXPECT_LT(pool->Size(), shots.size()) << "spent projectiles come back";
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

TEST_P(TestScene, InTheEditorOnlyTheToolClassAnswersVirtuals) {
    session->frames(3);
    const auto answered = [&](std::string_view class_name) {
        std::size_t bound = 0;
        // A name may be present with null data, which means it was not answered, so the size of
        // the map would overcount.
        for (const auto& [name, data] : session->registered_class(class_name)->virtual_data) {
            bound += data != nullptr ? 1 : 0;
        }
        return bound;
    };
    EXPECT_GT(answered("GoTowerTestScene"), 0u);
    std::vector<std::string> methods;
    for (const auto& method : session->registered_class("GoTowerTestScene")->methods) {
        methods.push_back(method.name);
    }
    EXPECT_EQ(methods, (std::vector<std::string>{"physics_process", "ready"}));
    EXPECT_TRUE(session->registered_class("GoTowerTestScene")->properties.empty());
    // In the editor the pool's own virtuals answer nothing, yet ProjectilesMoveOneStepAFrame holds
    // there too, so its movement cannot depend on them.
    if (GetParam()) {
        EXPECT_EQ(answered("GoProjectilePool"), 0u);
        EXPECT_EQ(answered("GoProjectile"), 0u);
    } else {
        EXPECT_GT(answered("GoProjectilePool"), 0u);
    }
}

TEST_P(TestScene, ProjectilesMoveOneStepAFrame) {
    ShotFrames(61);
    ASSERT_GE(pool->Size(), 1u);
    auto* projectile = pool->At(0);
    ASSERT_NE(projectile, nullptr);
    const auto position = [&] {
        // std::bit_cast compiles only while both vector types are trivially copyable and equal in
        // size.
        return std::bit_cast<gd::Vector3>(projectile->Projectile.get_global_position());
    };
    // The frame of the shot is left behind first, so the measured distance covers one whole frame
    // of flight.
    session->frame();
    const gd::Vector3 first = position();
    session->frame();
    const gd::Vector3 second = position();
    const gd::Vector3 moved{second.X - first.X, second.Y - first.Y, second.Z - first.Z};
    const float step = std::sqrt(moved.X * moved.X + moved.Y * moved.Y + moved.Z * moved.Z);
    EXPECT_GT(moved.Z, 0.0F) << "toward the target";
    // Speed in units a second, stepped once at 1/60.
    EXPECT_NEAR(step, pool->MoveSpeed / 60.0F, 1e-3F);
}

INSTANTIATE_TEST_SUITE_P(EditorAndGame, TestScene, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Editor") : std::string("Game");
                         });

} // namespace
} // namespace special_test
