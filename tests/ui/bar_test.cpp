// Health bar arithmetic and the tower-picture path built from a checked id.
#include "pkg/hpbar/bar.h"
#include "pkg/objects/paths.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace pkg;

TEST(HealthBar, ValueIsAPercentageOfTheMaximumAndZeroMaximumIsZero) {
    struct Case {
        float health;
        float maximum;
        float value;
    };
    // The third case fixes the order of the float operations: the maximum is divided by 100 first,
    // then the health by that result. For 50 of 200 this is 50 / 2 = 25. Another order could round
    // differently and fail the exact comparison. With a zero maximum, plain division would give
    // infinity or NaN, so 0 is required.
    const Case cases[] = {
        {50, 200, 25}, {200, 200, 100}, {1, 3, 1 / (3.0f / 100)}, {10, 0, 0}, {0, 0, 0}, {-5, 0, 0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(testing::Message() << each.health << "/" << each.maximum);
        const float value = hpbar::BarValue(each.health, each.maximum);
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_EQ(value, each.value);
    }
}

TEST(HealthBar, OnlyExactlyZeroHealthHidesTheBar) {
    EXPECT_TRUE(hpbar::HidesBar(0));
    // Negative zero compares equal to zero and hides the bar. NaN compares unequal to everything,
    // so it does not.
    EXPECT_TRUE(hpbar::HidesBar(-0.0f));
    EXPECT_FALSE(hpbar::HidesBar(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(hpbar::HidesBar(0.001f));
}

TEST(HealthBar, SpriteShowsExactlyWhileTheTimerRuns) {
    // The flag does not affect the result: only a time above zero shows the sprite, and zero or
    // less hides it.
    EXPECT_TRUE(hpbar::SpriteVisible(false, 0.5));
    EXPECT_TRUE(hpbar::SpriteVisible(true, 0.5));
    EXPECT_FALSE(hpbar::SpriteVisible(true, 0));
    EXPECT_FALSE(hpbar::SpriteVisible(false, 0));
    EXPECT_FALSE(hpbar::SpriteVisible(true, -1));
    // Read in single precision: a double too small for a float counts as run out.
    EXPECT_FALSE(hpbar::SpriteVisible(true, 1e-50));
}

TEST(TowerPicture, PathOnlyFromAValidID) {
    const gd::Result<std::string> good = objects::TowerPreviewPath("ABCDEF234567");
    ASSERT_TRUE(good);
    EXPECT_EQ(good.value(), "user://previews/towers/ABCDEF234567.png");
    // These cover an empty id, path separators of both kinds, parent folders, a dot, a space and
    // CON, a reserved device name on Windows.
    for (const char* bad :
         {"", "../settings", "a/b", "a\\b", "..", "x.png", "CON", "id with space"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(objects::TowerPreviewPath(bad));
    }
}

} // namespace
