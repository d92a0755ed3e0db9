// What a pool reports and does with wrong scenes, wrong settings and wrong targets.
#include "fixture.h"

#include <limits>

namespace projectile_test {
namespace {

class Failures : public World {
protected:
    // The sound has played, the line is logged once, and nothing was made.
    void ExpectNothingFired(GoProjectilePool& pool) {
        const std::string logged = LoggedBy([&] { pool.Shoot({0, 5, 0}, {0, 5, -1}); });
        EXPECT_EQ(Count(logged, "pool proj scene is not ok"), 1u) << logged;
        EXPECT_EQ(pool.Size(), 0u);
        EXPECT_EQ(Sounds(), 1u);
    }
};

struct WrongEffect {
    const char* name;
    void (*wrong)(GoProjectilePool&, const gd::PackedScene&);
    const char* line; // logged once: at the set-up for the look and the flash, at the hit else
    bool model, flash, impact;
};

void PrintTo(const WrongEffect& wrong, std::ostream* out) {
    *out << wrong.name;
}

class WrongEffects : public Failures, public ::testing::WithParamInterface<WrongEffect> {};

TEST_P(WrongEffects, EachReportsItsLineAndSkipsWhatDependsOnIt) {
    const WrongEffect& wrong = GetParam();
    const gd::PackedScene scene = Scene("res://world/not_an_effect.tscn");
    GoProjectilePool& pool = MakePool([&](GoProjectilePool& value) { wrong.wrong(value, scene); });
    const std::string logged = LoggedBy([&] {
        pool.Shoot({0, 5, 0}, {0, 0, -5});
        StepUntil([&] { return pool.IdleAt(0); });
    });
    if (*wrong.line != '\0') {
        EXPECT_EQ(Count(logged, wrong.line), 1u) << logged;
        EXPECT_EQ(Count(logged, "ERROR"), 1u) << logged;
    } else {
        EXPECT_EQ(logged, "");
    }
    ASSERT_EQ(pool.Size(), 1u);
    Object* projectile = static_cast<Object*>(pool.At(0)->Super().engine_pointer());
    Object* body = Child(projectile, U"Projectile");
    EXPECT_EQ(ChildrenNamed(body, U"Model"), wrong.model ? 1u : 0u);
    EXPECT_EQ(ChildrenNamed(projectile, U"Flash"), wrong.flash ? 1u : 0u);
    EXPECT_EQ(ChildrenNamed(projectile, U"Impact"), wrong.impact ? 1u : 0u);
    // The flight itself happened either way: the body is hidden again at the floor.
    EXPECT_FALSE(BodyShown(*pool.At(0)));
    EXPECT_LT(BodyPosition(*pool.At(0)).Y, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, WrongEffects,
    ::testing::Values(WrongEffect{"Look",
                                  [](GoProjectilePool& pool, const gd::PackedScene& scene) {
                                      pool.Projectile = scene;
                                  },
                                  "proj Instance is not ok", false, false, false},
                      WrongEffect{"Flash",
                                  [](GoProjectilePool& pool, const gd::PackedScene& scene) {
                                      pool.Flash = scene;
                                  },
                                  "flashNode Instance is not ok", true, false, false},
                      WrongEffect{"Impact",
                                  [](GoProjectilePool& pool, const gd::PackedScene& scene) {
                                      pool.Impact = scene;
                                  },
                                  "impactNode Instance is not ok", true, true, false},
                      WrongEffect{"AllEmpty",
                                  [](GoProjectilePool& pool, const gd::PackedScene&) {
                                      pool.Projectile = {};
                                      pool.Flash = {};
                                      pool.Impact = {};
                                  },
                                  "", false, false, false},
                      WrongEffect{"NoneWrong", [](GoProjectilePool&, const gd::PackedScene&) {}, "",
                                  true, true, true}),
    [](const ::testing::TestParamInfo<WrongEffect>& info) { return std::string(info.param.name); });

TEST_F(Failures, BadTargetsFireNothingAndSayWhy) {
    GoProjectilePool& pool = MakePool();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct {
        gd::Vector3 start;
        gd::Vector3 target;
        const char* line;
    } cases[] = {
        {{0, 5, 0}, {0, 0, 0}, "Shoot target zero"},
        {{0, 5, 0}, {nan, 0, 0}, "Shoot start or target not finite"},
        {{0, 5, 0}, {0, inf, 1}, "Shoot start or target not finite"},
        {{nan, 5, 0}, {0, 0, 1}, "Shoot start or target not finite"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.line);
        const std::string logged = LoggedBy([&] { pool.Shoot(each.start, each.target); });
        EXPECT_EQ(Count(logged, each.line), 1u) << logged;
        EXPECT_EQ(Count(logged, "ERROR"), 1u) << logged;
    }
    EXPECT_EQ(pool.Size(), 0u);
    EXPECT_EQ(Sounds(), 0u);
}

TEST_F(Failures, DisableSoundFiresSilently) {
    GoProjectilePool& pool = MakePool([](GoProjectilePool& value) { value.DisableSound = true; });
    pool.Shoot({0, 5, 0}, {0, 5, -1});
    ASSERT_EQ(pool.Size(), 1u);
    EXPECT_TRUE(pool.At(0)->Moving());
    EXPECT_EQ(Sounds(), 0u);
}

TEST_F(Failures, UnusableSettingsWarnOnceAndTakeTheDefaults) {
    std::string logged = LoggedBy([&] {
        GoProjectilePool& pool = MakePool([](GoProjectilePool& value) {
            value.MoveSpeed = -3;
            value.TTL = std::numeric_limits<float>::infinity();
        });
        EXPECT_EQ(pool.MoveSpeed, 60);
        EXPECT_EQ(pool.TTL, 1);
    });
    EXPECT_EQ(Count(logged, "WARN"), 1u) << logged;
    EXPECT_EQ(Count(logged, "move_speed or TTL negative or not finite"), 1u) << logged;
}

// The projectile scene itself is wrong, or missing: the sound has played, nothing flies.
class WrongProjectileScene : public Failures {
protected:
    std::string ProjectileScene() const override { return kWorld + "/not_a_projectile.tscn"; }
};
class MissingProjectileScene : public Failures {
protected:
    std::string ProjectileScene() const override { return {}; }
};

TEST_F(WrongProjectileScene, ReportsAndFiresNothing) {
    GoProjectilePool& pool = MakePool();
    ExpectNothingFired(pool);
    // The refused root is freed at once; the run ends without leaks (checked at the end).
    EXPECT_EQ(engine().scene->node(Child(pool_node, U"Pool"))->children.size(), 0u);
}

TEST_F(MissingProjectileScene, ReportsAndFiresNothing) {
    GoProjectilePool& pool = MakePool();
    ExpectNothingFired(pool);
}

// Inside the editor the pool is no tool class: its Ready never runs, yet a tool scene driving it
// shoots and steps it with the defaults.
class EditorPool : public World {
protected:
    void SetUp() override {
        editor = true;
        World::SetUp();
    }
};

TEST_F(EditorPool, ShootsWithTheDefaultsWithoutReady) {
    // The scene's 60 and 1 left at 0, as the editor may leave them.
    GoProjectilePool& pool = MakePool([](GoProjectilePool& value) {
        value.MoveSpeed = 0;
        value.TTL = 0;
    });
    EXPECT_EQ(pool.MoveSpeed, 0) << "Ready did not run";
    pool.Shoot({0, 5, 0}, {0, 5, -1});
    ASSERT_EQ(pool.Size(), 1u);
    pool.PhysicsProcess(1.0 / 60);
    EXPECT_NEAR(BodyPosition(*pool.At(0)).Z, -1, 0.01);
    for (int step = 0; step < 70; ++step) {
        pool.PhysicsProcess(1.0 / 60);
    }
    EXPECT_TRUE(pool.IdleAt(0)) << "the default time limit of 1 s ended the flight";
}

} // namespace
} // namespace projectile_test
