// The video value tables, row by row, with one index past each table, -1, and the extremes of
// a 64-bit index, all of which take the row marked other.
#include "pkg/settings/video.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

using namespace pkg::settings;

// The index 9 is the first one past the nine anti-aliasing rows, so a tenth row there would turn
// it into a valid index and break that loop.
constexpr std::int64_t kOthers[] = {-1, 9, 27, std::numeric_limits<std::int64_t>::min(),
                                    std::numeric_limits<std::int64_t>::max()};

TEST(VideoTables, ScreenRows) {
    // Index and mode are different numbers: index 1 gives mode 2 and index 2 gives mode 3, so a
    // plain pass-through of the index would fail here.
    const std::vector<std::pair<std::int64_t, WindowRow>> windows = {
        {0, {0, false}}, {1, {2, true}}, {2, {3, false}}};
    for (const auto& [index, row] : windows) {
        EXPECT_EQ(WindowOf(index).mode, row.mode) << index;
        EXPECT_EQ(WindowOf(index).borderless, row.borderless) << index;
    }
    // These fractions have exact binary forms, which is why EXPECT_EQ can compare the floats
    // without a tolerance.
    const std::vector<float> scales = {0.5F, 0.75F, 1.0F, 1.25F};
    const std::vector<std::int64_t> modes = {0, 1, 2};
    const std::vector<std::int64_t> vsync = {0, 1, 2, 3};
    const std::vector<float> factors = {0.5F, 1.0F, 1.5F, 2.0F};
    for (std::size_t index = 0; index < 4; ++index) {
        const auto i = static_cast<std::int64_t>(index);
        EXPECT_EQ(ScaleOf(i), scales[index]);
        EXPECT_EQ(VSyncOf(i), vsync[index]);
        EXPECT_EQ(UIScaleOf(i), factors[index]);
        // The scaling modes have three rows while the loop runs to index 3; without this test
        // modes[3] would be read past the end.
        if (index < modes.size()) {
            EXPECT_EQ(ScalingModeOf(i), modes[index]);
        }
    }
    for (const std::int64_t other : kOthers) {
        EXPECT_EQ(WindowOf(other).mode, 0) << other;
        EXPECT_FALSE(WindowOf(other).borderless) << other;
        // The fallback for a scale is the neutral 1.0, which is row 2 of the scales and row 1 of
        // the UI factors, not row 0 as for the window, scaling mode and vsync.
        EXPECT_EQ(ScaleOf(other), 1.0F) << other;
        EXPECT_EQ(ScalingModeOf(other), 0) << other;
        EXPECT_EQ(VSyncOf(other), 0) << other;
        EXPECT_EQ(UIScaleOf(other), 1.0F) << other;
    }
}

TEST(VideoTables, ShadowAndLightingRows) {
    const std::vector<AtlasRow> atlases = {{1024, true}, {2048, false}, {4096, false}};
    // The qualities skip 1, so index 1 gives 2 and index 3 gives 4.
    const std::vector<std::int64_t> qualities = {0, 2, 3, 4};
    for (std::int64_t index = 0; index < 4; ++index) {
        // Shadow atlases have three rows and shadow qualities four; the guard keeps atlases[3]
        // from being read.
        if (index < 3) {
            EXPECT_EQ(ShadowAtlasOf(index).size, atlases[index].size);
            EXPECT_EQ(ShadowAtlasOf(index).sixteenBits, atlases[index].sixteenBits);
        }
        EXPECT_EQ(ShadowQualityOf(index), qualities[index]);
    }
    // Row 0 gives an empty optional, which does not equal a held 0, so a caller can tell "no
    // quality" from a quality.
    EXPECT_EQ(SSAOQualityOf(0), std::nullopt);
    EXPECT_EQ(SSAOQualityOf(1), 1);
    EXPECT_EQ(SSAOQualityOf(2), 2);
    EXPECT_EQ(SSAOQualityOf(3), 3);
    EXPECT_EQ(SSILQualityOf(0), std::nullopt);
    EXPECT_EQ(SSILQualityOf(3), 3);
    EXPECT_EQ(SDFGIHalfResolutionOf(0), std::nullopt);
    EXPECT_EQ(SDFGIHalfResolutionOf(1), true);
    // An optional holding false is not equal to an empty one: index 0 must be empty, while indexes
    // 2 and 3 must hold false.
    EXPECT_EQ(SDFGIHalfResolutionOf(2), false);
    EXPECT_EQ(SDFGIHalfResolutionOf(3), false);
    EXPECT_TRUE(SDFGIOnMapOf(0).disable);
    EXPECT_EQ(SDFGIOnMapOf(1).cascades, 4);
    EXPECT_EQ(SDFGIOnMapOf(2).cascades, 6);
    EXPECT_EQ(SDFGIOnMapOf(2).maxDistance, 400);
    EXPECT_EQ(SDFGIOnMapOf(3).maxDistance, 200);
    // Index 2 gives 512 steps and index 3 gives 256.
    EXPECT_FALSE(ScreenReflectionsOf(0).enabled);
    EXPECT_EQ(ScreenReflectionsOf(0).maxSteps, std::nullopt);
    EXPECT_EQ(ScreenReflectionsOf(1).maxSteps, 128);
    EXPECT_EQ(ScreenReflectionsOf(2).maxSteps, 512);
    EXPECT_EQ(ScreenReflectionsOf(3).maxSteps, 256);
    // The second value stays at 8 in the last two rows, so the first and third values are what
    // tell those rows apart.
    const std::vector<ReflectionRow> atlasRows = {{128, 4, 32}, {256, 8, 64}, {512, 8, 128}};
    for (std::int64_t index = 0; index < 3; ++index) {
        EXPECT_EQ(StaticReflectionsOf(index).atlasSize, atlasRows[index].atlasSize);
        EXPECT_EQ(StaticReflectionsOf(index).roughnessLayers, atlasRows[index].roughnessLayers);
        EXPECT_EQ(StaticReflectionsOf(index).ggxSamples, atlasRows[index].ggxSamples);
    }
    for (const std::int64_t other : kOthers) {
        // Unknown indexes land on a row from inside the table: size 2048 is row 1, quality 3 is
        // row 2, and the 256 steps below are row 3.
        EXPECT_EQ(ShadowAtlasOf(other).size, 2048) << other;
        EXPECT_EQ(ShadowQualityOf(other), 3) << other;
        EXPECT_EQ(SSAOQualityOf(other), 2) << other;
        EXPECT_EQ(SSILQualityOf(other), 2) << other;
        EXPECT_EQ(SDFGIHalfResolutionOf(other), false) << other;
        EXPECT_EQ(SDFGIOnMapOf(other).cascades, 4) << other;
        EXPECT_EQ(ScreenReflectionsOf(other).maxSteps, 256) << other;
        EXPECT_EQ(StaticReflectionsOf(other).atlasSize, 256) << other;
    }
}

TEST(VideoTables, AntiAliasingFilteringAndDebugDraw) {
    // Rows 1 and 2 change the first value alone, row 3 the flag alone, rows 4 to 6 the second
    // value alone, and rows 7 and 8 join the second value with the flag.
    const std::vector<AARow> rows = {{0, 0, false}, {1, 0, false}, {2, 0, false},
                                     {0, 0, true},  {0, 1, false}, {0, 2, false},
                                     {0, 3, false}, {0, 1, true},  {0, 2, true}};
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const AARow row = AAOf(static_cast<std::int64_t>(index));
        EXPECT_EQ(row.screenSpace, rows[index].screenSpace) << index;
        EXPECT_EQ(row.msaa, rows[index].msaa) << index;
        EXPECT_EQ(row.taa, rows[index].taa) << index;
    }
    // As with the shadow qualities, 1 is skipped: index 1 gives level 2.
    const std::vector<std::int64_t> levels = {0, 2, 3, 4};
    for (std::int64_t index = 0; index < 4; ++index) {
        EXPECT_EQ(AnisotropicOf(index), levels[static_cast<std::size_t>(index)]);
    }
    for (const std::int64_t other : kOthers) {
        EXPECT_EQ(AAOf(other).screenSpace, 0);
        EXPECT_EQ(AAOf(other).msaa, 0);
        EXPECT_FALSE(AAOf(other).taa);
        EXPECT_EQ(AnisotropicOf(other), 0);
    }
    // A debug draw index in range comes back unchanged, and one out of range gives an empty
    // optional instead of a fallback row, so kOthers is not used here.
    EXPECT_EQ(DebugDrawOf(0), 0);
    EXPECT_EQ(DebugDrawOf(1), 1);
    EXPECT_EQ(DebugDrawOf(kDebugDrawLast), kDebugDrawLast);
    // This and the next line test the nearest index outside each end of the range, 0 to
    // kDebugDrawLast.
    EXPECT_EQ(DebugDrawOf(kDebugDrawLast + 1), std::nullopt);
    EXPECT_EQ(DebugDrawOf(-1), std::nullopt);
}

} // namespace
