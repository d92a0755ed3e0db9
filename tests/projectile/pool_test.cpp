// The pool's bookkeeping: which projectile a shot takes, how far the pool grows, and that the
// tree stays bounded however many shots hit.
#include "fixture.h"

#include <limits>
#include <set>

namespace projectile_test {
namespace {

class Pooling : public World {
protected:
    std::size_t PoolChildren() {
        Settle();
        return engine().scene->node(Child(pool_node, U"Pool"))->children.size();
    }
    // Every node under the pool's "Pool", at any depth.
    std::size_t Descendants(Object* node) {
        Settle();
        std::size_t count = 0;
        for (Object* child : engine().scene->node(node)->children) {
            count += 1 + Descendants(child);
        }
        return count;
    }
};

TEST_F(Pooling, TwoShotsInOneFrameWithOneIdleReuseOneAndMakeOne) {
    GoProjectilePool& pool = MakePool();
    pool.Shoot({0, 5, 0}, {0, 5, -1});
    GoProjectile* first = pool.At(0);
    StepUntil([&] { return pool.IdleAt(0); });
    pool.Shoot({0, 5, 0}, {0, 5, -1});
    pool.Shoot({0, 5, 0}, {0, 5, -1});
    ASSERT_EQ(pool.Size(), 2u);
    EXPECT_EQ(pool.At(0), first) << "the idle one went first";
    EXPECT_TRUE(pool.At(0)->Moving());
    EXPECT_TRUE(pool.At(1)->Moving());
    EXPECT_EQ(PoolChildren(), 2u);
}

// The projectile scene belongs to the session that loaded it: after the engine unloads the
// library and loads it again in the same process, a new pool still fires.
TEST_F(Pooling, APoolOfTheNextSessionFiresItsOwnProjectiles) {
    MakePool().Shoot({0, 5, 0}, {0, 5, -1});
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    GoProjectilePool& pool = MakePool();
    pool.Shoot({0, 5, 0}, {0, 5, -1});
    ASSERT_EQ(pool.Size(), 1u);
    EXPECT_TRUE(pool.At(0)->Moving());
    EXPECT_EQ(PoolChildren(), 1u);
}

TEST_F(Pooling, SequentialShotsNeedOneProjectile) {
    GoProjectilePool& pool = MakePool([](GoProjectilePool& value) { value.TTL = 2.0F / 60; });
    for (int shot = 0; shot < 200; ++shot) {
        pool.Shoot({0, 5, 0}, {0, 5, -1});
        session->frames(2);
    }
    EXPECT_EQ(pool.Size(), 1u);
    EXPECT_EQ(PoolChildren(), 1u);
}

// Made within one clock tick, both get their own key, both fly and both come back.
TEST_F(Pooling, ProjectilesMadeInOneFrameAllFlyAndReturn) {
    GoProjectilePool& pool = MakePool();
    constexpr int kShots = 8;
    for (int shot = 0; shot < kShots; ++shot) {
        pool.Shoot({0, 5, static_cast<float>(shot)}, {0, 5, -100});
    }
    ASSERT_EQ(pool.Size(), static_cast<std::size_t>(kShots));
    std::set<std::string> keys;
    std::vector<gd::Vector3> starts;
    for (std::size_t index = 0; index < pool.Size(); ++index) {
        keys.insert(pool.KeyAt(index));
        starts.push_back(BodyPosition(*pool.At(index)));
    }
    EXPECT_EQ(keys.size(), pool.Size());
    session->frame();
    for (std::size_t index = 0; index < pool.Size(); ++index) {
        EXPECT_LT(BodyPosition(*pool.At(index)).Z, starts[index].Z - 0.5F) << index;
    }
    StepUntil([&] {
        for (std::size_t index = 0; index < pool.Size(); ++index) {
            if (!pool.IdleAt(index)) {
                return false;
            }
        }
        return true;
    });
    for (std::size_t index = 0; index < pool.Size(); ++index) {
        EXPECT_TRUE(pool.IdleAt(index)) << index;
        EXPECT_FALSE(BodyShown(*pool.At(index))) << index;
    }
}

TEST_F(Pooling, RepeatedHitsKeepOneImpactPerProjectile) {
    GoProjectilePool& pool = MakePool();
    for (int shot = 0; shot < 100; ++shot) {
        // Two at a time, straight down onto the floor.
        pool.Shoot({1, 1, 1}, {1, 0, 1});
        pool.Shoot({3, 1, 1}, {3, 0, 1});
        session->frames(2);
    }
    ASSERT_EQ(pool.Size(), 2u);
    Object* holder = Child(pool_node, U"Pool");
    for (Object* projectile : engine().scene->node(holder)->children) {
        EXPECT_EQ(ChildrenNamed(projectile, U"Impact"), 1u);
        EXPECT_EQ(ChildrenNamed(projectile, U"Flash"), 1u);
    }
    const std::size_t nodes = Descendants(holder);
    pool.Shoot({1, 1, 1}, {1, 0, 1});
    session->frames(2);
    EXPECT_EQ(Descendants(holder), nodes);
}

// The game's pool keeps its projectiles top level: a shooter turning and moving after the shot
// does not swing what it fired.
TEST_F(Pooling, ShotsInFlightDoNotFollowATurningShooter) {
    GoProjectilePool& pool = MakePool();
    pool.Shoot({0, 5, 0}, {0, 5, -1});
    session->frames(5);
    const gd::Vector3 before = BodyPosition(*pool.At(0));
    gd::Node3D shooter(pool_node);
    shooter.set_rotation_degrees({0, 90, 0});
    shooter.set_global_position({7, 0, 7});
    session->frame();
    const gd::Vector3 after = BodyPosition(*pool.At(0));
    EXPECT_NEAR(after.X, before.X, 0.01);
    EXPECT_NEAR(after.Y, before.Y, 0.01);
    EXPECT_NEAR(after.Z, before.Z - 1, 0.01);
}

// An idle pool leaves the physics frame: enemies and towers each carry one, and most never fire
// in a given second. Any shot that takes a projectile brings it back for that shot's flight, and
// it stays until the last flight ends.
TEST_F(Pooling, APoolSleepsWhileNothingFliesAndWakesAtTheNextShot) {
    GoProjectilePool& pool = MakePool([](GoProjectilePool& value) { value.TTL = 3.0F / 60; });
    const auto processing = [this] {
        Settle();
        return engine().scene->node(pool_node)->physics_processing;
    };
    session->frame();
    EXPECT_FALSE(processing()) << "a pool that never fired keeps stepping";

    struct Case {
        const char* name;
        gd::Vector3 start;
        gd::Vector3 target;
        bool wakes;
    };
    const Case cases[] = {
        {"a new projectile", {0, 5, 0}, {0, 5, -1}, true},
        {"an idle projectile reused", {2, 5, 0}, {2, 5, -1}, true},
        {"a zero start, busy for one step", {0, 0, 0}, {0, 5, -1}, true},
        {"a target not finite", {0, 5, 0}, {0, std::numeric_limits<float>::quiet_NaN(), -1}, false},
        {"a zero target", {0, 5, 0}, {0, 0, 0}, false},
    };
    for (const Case& shot : cases) {
        SCOPED_TRACE(shot.name);
        ASSERT_FALSE(processing());
        const std::size_t size = pool.Size();
        pool.Shoot(shot.start, shot.target);
        EXPECT_EQ(processing(), shot.wakes);
        EXPECT_EQ(pool.Asleep(), !shot.wakes);
        if (!shot.wakes) {
            EXPECT_EQ(pool.Size(), size);
            continue;
        }
        GoProjectile& projectile = *pool.At(0);
        const bool flies = projectile.Moving();
        const gd::Vector3 before = BodyPosition(projectile);
        session->frame();
        if (flies) {
            EXPECT_LT(BodyPosition(projectile).Z, before.Z - 0.5F) << "woken but not stepped";
        }
        // Awake for as long as the flight lasts, asleep after the step that ends it.
        const int frames = StepUntil([&] { return !processing(); });
        EXPECT_GT(frames, 0) << "never slept again";
        EXPECT_TRUE(pool.IdleAt(0));
        EXPECT_FALSE(BodyShown(projectile));
    }
    EXPECT_EQ(pool.Size(), 1u);
}

TEST_F(Pooling, APoolStaysAwakeUntilItsLastFlightEnds) {
    GoProjectilePool& pool = MakePool([](GoProjectilePool& value) { value.TTL = 3.0F / 60; });
    const auto processing = [this] {
        Settle();
        return engine().scene->node(pool_node)->physics_processing;
    };
    pool.Shoot({0, 5, 0}, {0, 5, -1});
    session->frames(2);
    pool.Shoot({2, 5, 0}, {2, 5, -1});
    StepUntil([&] { return pool.IdleAt(0); });
    ASSERT_TRUE(pool.IdleAt(0));
    ASSERT_FALSE(pool.IdleAt(1));
    EXPECT_TRUE(processing()) << "asleep with a shot still in flight";
    const gd::Vector3 before = BodyPosition(*pool.At(1));
    session->frame();
    EXPECT_LT(BodyPosition(*pool.At(1)).Z, before.Z - 0.5F);
    StepUntil([&] { return pool.IdleAt(1); });
    session->frame();
    EXPECT_FALSE(processing());
}

TEST_F(Pooling, AProjectileFreedUnderThePoolIsForgotten) {
    GoProjectilePool& pool = MakePool();
    pool.Shoot({0, 5, 0}, {0, 5, -1});
    pool.Shoot({1, 5, 0}, {1, 5, -1});
    ASSERT_EQ(pool.Size(), 2u);
    gd::Node(pool.At(0)->Super()).queue_free();
    // Freed at the end of the first frame, forgotten by the pool's step in the second.
    session->frames(2);
    EXPECT_EQ(pool.Size(), 1u);
    pool.Shoot({0, 5, 0}, {0, 5, -1});
    EXPECT_EQ(pool.Size(), 2u);
}

} // namespace
} // namespace projectile_test
