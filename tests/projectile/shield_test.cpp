// Shots against the game's own shield: a projectile that strikes one hands it the contact point,
// which the shield keeps as a mark in its own space, and marks the world there as any hit does.
#include "fixture.h"
#include "pkg/special/goshield.h"

#include <cmath>

namespace projectile_test {
namespace shield_cases {
namespace {

using gd::Vector3;
using pkg::special::GoShield;

constexpr float kNear = 0.02F;

::testing::AssertionResult Near(Vector3 actual, Vector3 expected) {
    if (std::fabs(actual.X - expected.X) <= kNear && std::fabs(actual.Y - expected.Y) <= kNear &&
        std::fabs(actual.Z - expected.Z) <= kNear) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << actual.X << ", " << actual.Y << ", " << actual.Z << ") is not near ("
           << expected.X << ", " << expected.Y << ", " << expected.Z << ")";
}

class ShieldHits : public World {
protected:
    void SetUp() override { StartWorld<GoShield>({"scenes/towers/shield.tscn"}); }
};

// The shield's sphere of radius 1 (times its size) stands in the world as the box around it.
TEST_F(ShieldHits, AShotThatStrikesTheShieldHandsItTheContactPoint) {
    struct Case {
        const char* name;
        Vector3 shield;
        std::uint32_t size; // 0: never sized by a tower
        Vector3 start;
        Vector3 target;
        bool hits;
        Vector3 contact; // in the world
        Vector3 local;   // in the shield's own space
    };
    const Case cases[] = {
        {"head on", {0, 5, -20}, 0, {0, 5, 0}, {0, 5, -40}, true, {0, 5, -19}, {0, 0, 1}},
        {"from the side",
         {0, 5, -20},
         0,
         {-8, 5, -20},
         {8, 5, -20},
         true,
         {-1, 5, -20},
         {-1, 0, 0}},
        {"sized by its tower",
         {0, 5, -20},
         3,
         {0, 5, 0},
         {0, 5, -40},
         true,
         {0, 5, -17},
         {0, 0, 3}},
        {"shot from above", {4, 2, 4}, 0, {4, 9, 4}, {4, 2, 4}, true, {4, 3, 4}, {0, 1, 0}},
        {"passing beside it", {0, 5, -20}, 0, {3, 5, 0}, {3, 5, -40}, false, {}, {}},
    };
    for (const Case& shot : cases) {
        SCOPED_TRACE(shot.name);
        Object* node = Instance("res://scenes/towers/shield.tscn", world);
        ASSERT_NE(node, nullptr);
        GoShield& shield = ValueOf<GoShield>(node);
        gd::Node3D(node).set_global_position(shot.shield);
        if (shot.size != 0) {
            shield.SetSize(shot.size);
        }
        GoProjectilePool& pool = MakePool();
        pool.Shoot(shot.start, shot.target);
        ASSERT_EQ(pool.Size(), 1u);
        GoProjectile& projectile = *pool.At(0);
        const int frames = StepUntil([&] { return !projectile.Moving(); });
        ASSERT_GT(frames, 0);
        Object* impact =
            Child(static_cast<Object*>(projectile.Super().engine_pointer()), U"Impact");
        if (!shot.hits) {
            EXPECT_EQ(shield.Points().Index(), 0u) << "a shot that missed marked the shield";
            EXPECT_EQ(impact, nullptr);
        } else {
            ASSERT_EQ(shield.Points().Index(), 1u) << "one hit, one mark";
            const gd::Vector4 mark = shield.Points().Entries()[0];
            EXPECT_TRUE(Near({mark.X, mark.Y, mark.Z}, shot.local));
            // Fresh: at most the one step of fading that may follow the hit in its own frame.
            EXPECT_GT(mark.W, 0.9F);
            // The mark is where the world shows the impact.
            ASSERT_NE(impact, nullptr);
            const Vector3 shown = gd::Node3D(impact).get_global_position();
            EXPECT_TRUE(Near(shown, shot.contact));
            EXPECT_TRUE(Near(gd::Node3D(node).to_global({mark.X, mark.Y, mark.Z}), shown));
        }
        gd::Node(node).queue_free();
        gd::Node(pool_node).queue_free();
        session->frame();
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

} // namespace
} // namespace shield_cases
} // namespace projectile_test
