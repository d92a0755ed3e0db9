// The video options' value tables and their application to the window, the viewport, the
// renderer and a map's lights and environment.
#pragma once

#include "classdb/Node/Node.h"
#include "classdb/Node3D/Node3D.h"
#include "classdb/WorldEnvironment/WorldEnvironment.h"
#include "pkg/settings/record.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace pkg::settings {

// ---- the value tables: every index not listed takes the row marked other ----------------------

struct WindowRow {
    std::int64_t mode;
    bool borderless;
};
WindowRow WindowOf(std::int64_t index) noexcept;
float ScaleOf(std::int64_t index) noexcept;
std::int64_t ScalingModeOf(std::int64_t index) noexcept;
std::int64_t VSyncOf(std::int64_t index) noexcept;
float UIScaleOf(std::int64_t index) noexcept;

struct AtlasRow {
    std::int32_t size;
    bool sixteenBits;
};
AtlasRow ShadowAtlasOf(std::int64_t index) noexcept;
std::int64_t ShadowQualityOf(std::int64_t index) noexcept;

// Empty: the index calls nothing.
std::optional<std::int64_t> SSAOQualityOf(std::int64_t index) noexcept;

struct ReflectionRow {
    std::int64_t atlasSize;
    std::int64_t roughnessLayers;
    std::int64_t ggxSamples;
};
ReflectionRow StaticReflectionsOf(std::int64_t index) noexcept;

struct ScreenReflectionRow {
    bool enabled;
    std::optional<std::int64_t> maxSteps; // empty: left as the map has it
};
ScreenReflectionRow ScreenReflectionsOf(std::int64_t index) noexcept;

std::optional<bool> SDFGIHalfResolutionOf(std::int64_t index) noexcept;
struct SDFGIRow {
    bool disable;
    std::int64_t cascades;
    double maxDistance;
};
SDFGIRow SDFGIOnMapOf(std::int64_t index) noexcept;
std::optional<std::int64_t> SSILQualityOf(std::int64_t index) noexcept;

struct AARow {
    std::int64_t screenSpace;
    std::int64_t msaa;
    bool taa;
};
AARow AAOf(std::int64_t index) noexcept;
std::int64_t AnisotropicOf(std::int64_t index) noexcept;

// The engine's debug-draw numbers run 0..kDebugDrawLast; anything else is refused as 0.
inline constexpr std::int64_t kDebugDrawLast = 26;
std::optional<std::int64_t> DebugDrawOf(std::int64_t index) noexcept;

// ---- application ----------------------------------------------------------------------------

// Where the steps report what they skipped: one plain line, without its line end.
using Report = std::function<void(std::string_view)>;
// Standard error, one line each.
void ReportToStandardError(std::string_view line);

// The global options through `node`'s window and viewport, in the fixed order: screen, shadows,
// SSAO, reflections, illumination, anti-aliasing, texture filtering. A node that is null, freed
// or outside the tree has neither, so the steps that need them are skipped with a line and the
// renderer-wide ones still run.
void ApplyVideo(const settingsVideo& video, const gd::Node& node, const Report& report);

// The per-map options: shadows on the terrain's lights, SSAO, reflections and illumination on
// the environment, then the environment step. Nothing is ever switched on. Stops with the
// WorldEnvironment and Environment lines when either is missing; a terrain that is missing
// skips the steps that need it, with a line.
void ApplyVideoOnMap(const settingsVideo& video, const gd::Node3D& terrain,
                     const gd::WorldEnvironment& we, const Report& report);

// The light walk under `node`, depth first in child order.
void findLight(const gd::Node& node, bool disableSun, bool disableOther, bool hqSun);

} // namespace pkg::settings
