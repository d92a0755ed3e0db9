// The flight's arithmetic on plain values: usable settings, aiming, the impact's facing, clock
// names and the keys that keep them apart.
#include "pkg/scenes/projectile/flight.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>

namespace {

using gd::Vector3;
namespace projectile = pkg::scenes::projectile;

TEST(FlightSettings, ZeroNegativeAndNonFiniteTakeTheDefault) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        float expected;
    } cases[] = {{0, 60}, {-5, 60}, {nan, 60}, {inf, 60}, {-inf, 60}, {0.5F, 0.5F}, {200, 200}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.value);
        EXPECT_EQ(projectile::OrDefault(each.value, projectile::kDefaultMoveSpeed), each.expected);
    }
}

TEST(FlightAim, VerticalShotsTurnAboutAnotherUp) {
    EXPECT_EQ(projectile::AimUp({0, 5, 0}, {0, 5, -1}), Vector3::Up);
    EXPECT_EQ(projectile::AimUp({1, 5, 1}, {1, 0, 1}), Vector3::Forward);
    EXPECT_EQ(projectile::AimUp({1, 0, 1}, {1, 9, 1}), Vector3::Forward);
    EXPECT_EQ(projectile::AimUp({0, 5, 0}, {0.5F, 0, 0}), Vector3::Up) << "steep, not vertical";
    EXPECT_TRUE(projectile::FliesNowhere({1, 2, 3}, {1, 2, 3.000001F}));
    EXPECT_FALSE(projectile::FliesNowhere({1, 2, 3}, {1, 2, 3.01F}));
    EXPECT_TRUE(projectile::Finite({1, -2, 3}));
    EXPECT_FALSE(projectile::Finite({1, std::numeric_limits<float>::quiet_NaN(), 3}));
    EXPECT_FALSE(projectile::Finite({std::numeric_limits<float>::infinity(), 0, 0}));
}

TEST(FlightImpact, FlatForFloorsCeilingsAndNormalsTheEngineCannotLookAlong) {
    const struct {
        Vector3 position;
        Vector3 normal;
        bool flat;
    } cases[] = {
        {{3, 0, -5}, {0, 1, 0}, true},                 // a floor
        {{3, 4, -5}, {0, -1, 0}, true},                // a ceiling
        {{-10, 5, 0}, {1, 0, 0}, false},               // a wall: looks along its normal
        {{0, 0, 0}, {0.6F, 0.8F, 0}, true},            // at the origin P × (P + N) is zero
        {{2, 2, 2}, {0.577F, 0.577F, 0.577F}, true},   // N along P: P × (P + N) is zero
        {{5, 1, 0}, {0, 0.9999999F, 0.000001F}, true}, // almost vertical: Up × N ≈ 0
        {{5, 1, 0}, {0, 0.8F, 0.6F}, false},           // a slope
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(::testing::Message()
                     << each.normal.X << "," << each.normal.Y << "," << each.normal.Z);
        EXPECT_EQ(projectile::ImpactLiesFlat(each.position, each.normal), each.flat);
    }
}

TEST(FlightTransform, ForwardIsMinusZOfTheRowBasis) {
    // The engine's basis by rows: turned -90 degrees about Y, -Z points along +X.
    projectile::EngineTransform turned{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {4, 5, 6}};
    EXPECT_EQ(projectile::Forward(turned), (Vector3{1, 0, 0}));
    projectile::EngineTransform identity{gd::Basis::Identity, {}};
    EXPECT_EQ(projectile::Forward(identity), Vector3::Forward);
}

TEST(FlightNames, ClockTextIsRfc3339WithTrimmedNanoseconds) {
    using namespace std::chrono;
    const system_clock::time_point base = system_clock::from_time_t(1700000000);
    const std::string whole = projectile::ClockText(base);
    const std::string fraction = projectile::ClockText(base + nanoseconds(120000000));
    const std::string nanos = projectile::ClockText(base + nanoseconds(123456789));
    // "YYYY-MM-DDThh:mm:ss" then the fraction, then "Z" or "+hh:mm" / "-hh:mm".
    ASSERT_GE(whole.size(), 20u);
    EXPECT_EQ(whole[4], '-');
    EXPECT_EQ(whole[10], 'T');
    EXPECT_EQ(whole[13], ':');
    const std::string zone = whole.substr(19);
    EXPECT_TRUE(zone == "Z" ||
                (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':'))
        << zone;
    EXPECT_EQ(fraction, whole.substr(0, 19) + ".12" + zone);
    EXPECT_EQ(nanos, whole.substr(0, 19) + ".123456789" + zone);
}

TEST(FlightNames, KeysRepeatingWithinATickGetASequenceNumber) {
    std::set<std::string> taken;
    const auto is_taken = [&taken](const std::string& key) { return taken.count(key) != 0; };
    for (const char* expected : {"T", "T#2", "T#3"}) {
        const std::string key = projectile::UniqueKey("T", is_taken);
        EXPECT_EQ(key, expected);
        taken.insert(key);
    }
    EXPECT_EQ(projectile::UniqueKey("U", is_taken), "U");
}

} // namespace
