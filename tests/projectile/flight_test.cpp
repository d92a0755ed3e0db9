// Flights through the stand-in's physics: how far an unobstructed shot goes, where and how hits
// mark the world, and which step ends a flight.
#include "classdb/CollisionObject3D/CollisionObject3D.h"
#include "classdb/StaticBody3D/StaticBody3D.h"
#include "fixture.h"

#include <cmath>

namespace projectile_test {
namespace flight_cases {
namespace {

using gd::Vector3;
using pkg::scenes::projectile::FromEngine;

constexpr float kNear = 0.02F;

::testing::AssertionResult Near(Vector3 actual, Vector3 expected, float tolerance = kNear) {
    if (std::fabs(actual.X - expected.X) <= tolerance &&
        std::fabs(actual.Y - expected.Y) <= tolerance &&
        std::fabs(actual.Z - expected.Z) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << actual.X << ", " << actual.Y << ", " << actual.Z << ") is not near ("
           << expected.X << ", " << expected.Y << ", " << expected.Z << ")";
}

class Flight : public World {
protected:
    // As the pawn, the enemy and the tower reach it: the engine method, with an engine object.
    void SetCollEx(Object* body) {
        gd::gdextension::CallError error{};
        fakeengine::Variant result = VariantCall(pool_node, "set_coll_ex", {ObjectOf(body)}, error);
        EXPECT_EQ(error.type, gd::gdextension::call_error::ok);
        fakeengine::variant_destroy(result, "test");
    }
    // The pool's only projectile, after the pool's first shot.
    GoProjectile& Only(GoProjectilePool& pool) {
        EXPECT_EQ(pool.Size(), 1u);
        return *pool.At(0);
    }
    Object* ProjectileNode(GoProjectilePool& pool) {
        return static_cast<Object*>(pool.At(0)->Super().engine_pointer());
    }
    gd::Node3D Impact(GoProjectilePool& pool) {
        Object* node = Child(ProjectileNode(pool), U"Impact");
        return node == nullptr ? gd::Node3D{} : gd::Node3D(node);
    }
};

TEST_F(Flight, AnUnobstructedShotWithTheDefaultsFliesAboutSixtyUnitsThenHidesAndFrees) {
    GoProjectilePool& pool = MakePool([](GoProjectilePool& value) {
        value.MoveSpeed = 0;
        value.TTL = 0;
    });
    EXPECT_EQ(pool.MoveSpeed, 60);
    EXPECT_EQ(pool.TTL, 1);
    const Vector3 start{0, 5, 0};
    pool.Shoot(start, {0, 5, -1});
    GoProjectile& projectile = Only(pool);
    EXPECT_TRUE(projectile.Moving());
    EXPECT_TRUE(BodyShown(projectile));
    Vector3 last = BodyPosition(projectile);
    EXPECT_TRUE(Near(last, start));
    const int frames = StepUntil([&] {
        if (projectile.Moving()) {
            last = BodyPosition(projectile);
        }
        return !projectile.Moving();
    });
    EXPECT_GE(frames, 59);
    EXPECT_LE(frames, 61);
    const float flown = start.Z - last.Z;
    EXPECT_GE(flown, 58);
    EXPECT_LE(flown, 61);
    EXPECT_TRUE(Near(last, {0, 5, last.Z})) << "straight along -Z";
    EXPECT_FALSE(BodyShown(projectile));
    EXPECT_TRUE(pool.IdleAt(0)) << "free from the step its flight ended in";
    EXPECT_FALSE(Impact(pool).engine_pointer()) << "nothing was hit";
    // No shooter was given: no exception is asked for, so the engine reports nothing.
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

struct Hit {
    const char* name;
    Vector3 start;
    Vector3 target;
    Vector3 point;          // where the impact sits
    Vector3 impact_forward; // its global -Z; zero: lies flat, rotated (90, 0, 0)
};

void PrintTo(const Hit& hit, std::ostream* out) {
    *out << hit.name;
}

class Hits : public Flight, public ::testing::WithParamInterface<Hit> {};

TEST_P(Hits, TheImpactSitsAtTheHitFacingAsTheSurfaceAsks) {
    const Hit& hit = GetParam();
    GoProjectilePool& pool = MakePool([](GoProjectilePool& value) { value.ImpactScale = 2; });
    pool.Shoot(hit.start, hit.target);
    GoProjectile& projectile = Only(pool);
    const int frames = StepUntil([&] { return !projectile.Moving(); });
    ASSERT_GT(frames, 0);
    EXPECT_LT(frames, 30) << "ended by the hit, not by the time limit";
    EXPECT_FALSE(BodyShown(projectile));
    gd::Node3D impact = Impact(pool);
    ASSERT_FALSE(impact.is_null());
    EXPECT_TRUE(impact.is_set_as_top_level());
    // The stand-in reports the contact on the struck face where the body's box first touched.
    EXPECT_TRUE(Near(impact.get_global_position(), hit.point, 0.1F));
    EXPECT_TRUE(Near(impact.get_scale(), {2, 2, 2}));
    const auto global = FromEngine(impact.get_global_transform());
    if (hit.impact_forward == Vector3::Zero) {
        EXPECT_TRUE(Near(impact.get_rotation_degrees(), {90, 0, 0}));
    } else {
        const Vector3 forward = pkg::scenes::projectile::Forward(global);
        EXPECT_TRUE(Near(Vector3::Normalized(forward), hit.impact_forward));
    }
    // The effect played its animation once, from the start.
    std::size_t played = 0;
    for (const fakeengine::PlayedAnimation& animation : session->animations()) {
        played += animation.name == "play" ? 1 : 0;
    }
    EXPECT_EQ(played, 2u) << "the muzzle flash and the impact";
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, Hits,
    ::testing::Values(
        // Down onto the floor: the impact lies flat on the contact point.
        Hit{"Floor", {0, 5, 0}, {0, 0, -5}, {0, 0, -5}, Vector3::Zero},
        // Into the wall's face at x = -10: the impact's -Z points back out along +X.
        Hit{"Wall", {0, 5, 0}, {-20, 5, 0}, {kWallFace, 5, 0}, {1, 0, 0}},
        // Straight down (a tower firing at its foot): still flies, and lies flat.
        Hit{"StraightDown", {3, 5, 3}, {3, 0, 3}, {3, 0, 3}, Vector3::Zero}),
    [](const ::testing::TestParamInfo<Hit>& info) { return std::string(info.param.name); });

TEST_F(Flight, AHitInTheStepThatTimesOutEndsByTimeOutWithoutImpact) {
    // Ten steps of one unit: the tenth would cross the wall, but the time limit comes first.
    for (const float ttl : {9.5F / 60, 2.0F}) {
        SCOPED_TRACE(ttl);
        GoProjectilePool& pool = MakePool([ttl](GoProjectilePool& value) { value.TTL = ttl; });
        pool.Shoot({-0.5F, 5, 0}, {-20, 5, 0});
        GoProjectile& projectile = Only(pool);
        const int frames = StepUntil([&] { return !projectile.Moving(); });
        EXPECT_EQ(frames, 10);
        EXPECT_EQ(Impact(pool).is_null(), ttl < 1) << "only the longer flight reaches the wall";
        gd::Node(pool_node).queue_free();
        session->frame();
    }
}

// A zero start, or a target on the start (which the engine cannot look at): the shot sounds and
// takes a projectile out of the free set, nothing flies, and it is free after the next step.
TEST_F(Flight, AShotWithNowhereToFlySoundsAndTakesAProjectileForOneStep) {
    const struct {
        gd::Vector3 start;
        gd::Vector3 target;
    } cases[] = {{{0, 0, 0}, {0, 5, -10}}, {{2, 5, 2}, {2, 5, 2}}};
    GoProjectilePool& pool = MakePool();
    std::size_t sounds = 0;
    for (const auto& each : cases) {
        pool.Shoot(each.start, each.target);
        ASSERT_EQ(pool.Size(), 1u);
        EXPECT_EQ(Sounds(), ++sounds);
        EXPECT_FALSE(pool.IdleAt(0));
        EXPECT_FALSE(pool.At(0)->Moving());
        EXPECT_FALSE(BodyShown(*pool.At(0)));
        session->frame();
        EXPECT_TRUE(pool.IdleAt(0));
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{}) << "nothing the engine refuses";
}

TEST_F(Flight, TheShootersOwnBodyStopsAShotUnlessItIsTheCollisionException) {
    Object* shooter = Node(U"Shooter");
    ASSERT_NE(shooter, nullptr);
    for (const bool excepted : {false, true}) {
        SCOPED_TRACE(excepted);
        GoProjectilePool& pool = MakePool([&](GoProjectilePool&) {
            if (excepted) {
                SetCollEx(shooter);
            }
        });
        // From x = 20 along +X: through the shooter's box at 29..31.
        pool.Shoot({20, 5, 0}, {100, 5, 0});
        GoProjectile& projectile = Only(pool);
        Vector3 last = BodyPosition(projectile);
        StepUntil([&] {
            if (projectile.Moving()) {
                last = BodyPosition(projectile);
            }
            return !projectile.Moving();
        });
        if (excepted) {
            EXPECT_GT(last.X, 70) << "passed the shooter";
            EXPECT_TRUE(Impact(pool).is_null());
        } else {
            EXPECT_LE(last.X, kShooterNear);
            ASSERT_FALSE(Impact(pool).is_null());
            EXPECT_TRUE(Near(Impact(pool).get_global_position(), {kShooterNear, 5, 0}));
        }
        gd::Node(pool_node).queue_free();
        session->frame();
    }
    // A start inside a box is no hit: fired from the shooter's centre, the shot leaves it.
    GoProjectilePool& pool = MakePool();
    pool.Shoot({30, 5, 0}, {100, 5, 0});
    GoProjectile& projectile = Only(pool);
    StepUntil([&] { return !projectile.Moving(); });
    EXPECT_TRUE(Impact(pool).is_null());
    // A shooter freed since: projectiles made afterwards ask for no exception with it.
    {
        GoProjectilePool& gone = MakePool([&](GoProjectilePool&) { SetCollEx(shooter); });
        gd::Node(shooter).queue_free();
        session->frame();
        gone.Shoot({20, 5, 0}, {100, 5, 0});
        ASSERT_EQ(gone.Size(), 1u);
        EXPECT_TRUE(gone.At(0)->Moving());
        EXPECT_EQ(Errors(), std::vector<std::string>{});
    }
}

// A shield as the projectiles see it: a body of the class GoShield answering "hit".
class ShieldStandIn : public gd::gdclass::Extension<ShieldStandIn, gd::StaticBody3D> {
public:
    static gd::gdclass::ClassDescription describe() {
        return gd::gdclass::Describe<ShieldStandIn>("GoShield", "StaticBody3D")
            .Method("Hit", &ShieldStandIn::Hit)
            .Done();
    }
    void Hit(gd::Vector3 position) { hits.push_back(position); }
    std::vector<gd::Vector3> hits;
};

TEST_F(Flight, AShieldHitCallsHitWithTheContactPointBesideTheImpact) {
    ASSERT_TRUE(gd::gdclass::Register<ShieldStandIn>());
    Object* shield = Instance("res://world/shield.tscn", world);
    ASSERT_NE(shield, nullptr);
    auto* value =
        static_cast<ShieldStandIn*>(gd::internal::ExtensionInstanceLookup(shield).instance);
    ASSERT_NE(value, nullptr);
    GoProjectilePool& pool = MakePool();
    // The shield's face toward the shot is z = -20.
    pool.Shoot({0, 5, 0}, {0, 5, -40});
    GoProjectile& projectile = Only(pool);
    StepUntil([&] { return !projectile.Moving(); });
    ASSERT_EQ(value->hits.size(), 1u);
    EXPECT_TRUE(Near(value->hits[0], {0, 5, -20}, 0.1F));
    ASSERT_FALSE(Impact(pool).is_null());
    EXPECT_TRUE(Near(Impact(pool).get_global_position(), value->hits[0]));
    // Walls are no shields: nothing else is called.
    pool.Shoot({0, 5, 0}, {-20, 5, 0});
    StepUntil([&] { return !projectile.Moving(); });
    EXPECT_EQ(value->hits.size(), 1u);
}

} // namespace
} // namespace flight_cases
} // namespace projectile_test
