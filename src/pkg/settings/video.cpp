// The video value tables and the engine calls that apply them.
#include "pkg/settings/video.h"

#include "classdb/DisplayServer/DisplayServer.h"
#include "classdb/Engine/Engine.h"
#include "classdb/Environment/Environment.h"
#include "classdb/ProjectSettings/ProjectSettings.h"
#include "classdb/RenderingServer/RenderingServer.h"
#include "classdb/Viewport/Viewport.h"
#include "classdb/Window/Window.h"
#include "pkg/nodes/nodes.h"
#include "variant/owned.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

namespace pkg::settings {

// Like the tables after it, this accepts whatever number a settings file holds: 1 gives mode 2
// without a border, 2 gives mode 3, and 0, 7 or -1 fall to the default row, so the caller needs no
// range check.
WindowRow WindowOf(std::int64_t index) noexcept {
    switch (index) {
    case 1:
        return {2, true};
    case 2:
        return {3, false};
    default:
        return {0, false};
    }
}

// Index 2 has no case of its own because it means full size, which is also the answer for an
// unknown index. A damaged value therefore renders at 1.0.
float ScaleOf(std::int64_t index) noexcept {
    switch (index) {
    case 0:
        return 0.5F;
    case 1:
        return 0.75F;
    case 3:
        return 1.25F;
    default:
        return 1.0F;
    }
}

// Indexes 1 and 2 are already the engine's mode numbers and pass through. Anything else becomes 0,
// so the cast in ApplyScreen gets a number from 0 to 2.
std::int64_t ScalingModeOf(std::int64_t index) noexcept {
    return index == 1 || index == 2 ? index : 0;
}

std::int64_t VSyncOf(std::int64_t index) noexcept {
    return index >= 1 && index <= 3 ? index : 0;
}

float UIScaleOf(std::int64_t index) noexcept {
    switch (index) {
    case 0:
        return 0.5F;
    case 2:
        return 1.5F;
    case 3:
        return 2.0F;
    default:
        return 1.0F;
    }
}

// Index 1 and unknown values share the 2048 row. Only the smallest atlas, 1024, asks for 16-bit
// depth.
AtlasRow ShadowAtlasOf(std::int64_t index) noexcept {
    switch (index) {
    case 0:
        return {1024, true};
    case 2:
        return {4096, false};
    default:
        return {2048, false};
    }
}

// The index is not the engine's number: 0, 1, 2, 3 become 0, 2, 3, 4, so engine level 1 is never
// chosen. Index 2 is reached through the default.
std::int64_t ShadowQualityOf(std::int64_t index) noexcept {
    switch (index) {
    case 0:
        return 0;
    case 1:
        return 2;
    case 3:
        return 4;
    default:
        return 3;
    }
}

// Empty is not the same as quality 0: it tells ApplySSAO to leave the renderer's quality alone,
// since the effect itself is switched off per map in ApplyVideoOnMap.
std::optional<std::int64_t> SSAOQualityOf(std::int64_t index) noexcept {
    switch (index) {
    case 0:
        return std::nullopt;
    case 1:
        return 1;
    case 3:
        return 3;
    default:
        return 2;
    }
}

ReflectionRow StaticReflectionsOf(std::int64_t index) noexcept {
    switch (index) {
    case 0:
        return {128, 4, 32};
    case 2:
        return {512, 8, 128};
    default:
        return {256, 8, 64};
    }
}

ScreenReflectionRow ScreenReflectionsOf(std::int64_t index) noexcept {
    switch (index) {
    case 0:
        return {false, std::nullopt};
    case 1:
        return {true, 128};
    case 2:
        return {true, 512};
    default:
        return {true, 256};
    }
}

// This has three outcomes: 0 gives empty and leaves the renderer's choice as it is, 1 gives true
// for half resolution, and any other index gives false for full resolution.
std::optional<bool> SDFGIHalfResolutionOf(std::int64_t index) noexcept {
    if (index == 0) {
        return std::nullopt;
    }
    return index == 1;
}

// With disable set, the two zeros are fillers that ApplyVideoOnMap does not write. Index 1 and
// unknown values take 4 cascades over a distance of 200.
SDFGIRow SDFGIOnMapOf(std::int64_t index) noexcept {
    switch (index) {
    case 0:
        return {true, 0, 0};
    case 2:
        return {false, 6, 400};
    default:
        return {false, 4, 200};
    }
}

std::optional<std::int64_t> SSILQualityOf(std::int64_t index) noexcept {
    return SSAOQualityOf(index);
}

// The rows combine three independent methods. Indexes 1 and 2 use screen space only, 3 uses TAA
// only, 4 to 6 use MSAA levels 1 to 3, and 7 and 8 add TAA to MSAA levels 1 and 2. Index 0 and
// unknown values turn all three off.
AARow AAOf(std::int64_t index) noexcept {
    switch (index) {
    case 1:
        return {1, 0, false};
    case 2:
        return {2, 0, false};
    case 3:
        return {0, 0, true};
    case 4:
        return {0, 1, false};
    case 5:
        return {0, 2, false};
    case 6:
        return {0, 3, false};
    case 7:
        return {0, 1, true};
    case 8:
        return {0, 2, true};
    default:
        return {0, 0, false};
    }
}

// The shift by one skips engine level 1: index 1 gives 2 and index 3 gives 4, while 0 or 9 gives
// 0.
std::int64_t AnisotropicOf(std::int64_t index) noexcept {
    return index >= 1 && index <= 3 ? index + 1 : 0;
}

// Unlike the other tables, this refuses an unknown index instead of replacing it, so that the
// caller can report the bad number before falling back to 0.
std::optional<std::int64_t> DebugDrawOf(std::int64_t index) noexcept {
    if (index < 0 || index > kDebugDrawLast) {
        return std::nullopt;
    }
    return index;
}

void ReportToStandardError(std::string_view line) {
    // A string_view need not end in a null character, so the precision tells fprintf where to
    // stop.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

namespace {

namespace RS = gd::enums::RenderingServer;

void SetProperty(const gd::Object& object, std::string_view name, const gd::Any& value) {
    object.set(name, value);
}

// A property that is not a bool (an engine that lacks it) reads as off, so nothing is touched.
bool BoolProperty(const gd::Object& object, std::string_view name) {
    const gd::Any result = object.get(name);
    return result.Type() == gd::Type::Bool && result.Bool();
}

// A property that is not an object and an object that is not an Environment both come back as a
// null handle, so the caller has a single case to test.
gd::Environment EnvironmentOf(const gd::WorldEnvironment& we) {
    const gd::Any result = we.get("environment");
    if (result.Type() != gd::Type::Object) {
        return {};
    }
    gd::Result<gd::Environment> environment = nodes::ReadAs<gd::Environment>(result);
    return environment ? environment.value() : gd::Environment{};
}

// The node's window and viewport exist only while it is a live node in a tree.
bool Usable(const gd::Node& node) {
    return !node.is_null() && node.is_inside_tree();
}

// The window and the viewport may each be missing, and only their own steps are skipped. VSync and
// the frame limit go through engine singletons and are set either way.
void ApplyScreen(const settingsVideoScreen& screen, const gd::Window& window,
                 const gd::api::RID* viewport) {
    const gd::RenderingServer server = gd::RenderingServer::singleton();
    if (!window.is_null()) {
        const WindowRow row = WindowOf(screen.Window);
        window.set_mode(static_cast<gd::enums::Window::Mode>(row.mode));
        // Written for every row, also when false, so that leaving the borderless row gives the
        // window its border back.
        window.set_flag(static_cast<gd::enums::Window::Flags>(1), row.borderless);
    }
    if (viewport != nullptr) {
        server.viewport_set_scaling_3d_scale(*viewport, ScaleOf(screen.Scaling));
        server.viewport_set_scaling_3d_mode(
            *viewport, static_cast<RS::ViewportScaling3DMode>(ScalingModeOf(screen.FSR)));
    }
    gd::DisplayServer::singleton().window_set_vsync_mode(
        static_cast<gd::enums::DisplayServer::VSyncMode>(VSyncOf(screen.VSync)), 0);
    // The engine keeps the limit as a 32-bit number; a larger one means no practical limit.
    const std::int64_t limit = std::clamp<std::int64_t>(screen.MaxFPS, 0, INT32_MAX);
    // The clamp makes this cast lossless: -5 becomes 0, which the engine takes as no limit, and
    // 5000000000 becomes 2147483647.
    gd::Engine::singleton().set_max_fps(static_cast<std::int32_t>(limit));
    if (!window.is_null()) {
        SetProperty(window, "content_scale_factor",
                    gd::Any::New(static_cast<double>(UIScaleOf(screen.UIScale))));
    }
}

void ApplyShadows(const settingsVideoShadows& shadows, const gd::api::RID* viewport) {
    const gd::RenderingServer server = gd::RenderingServer::singleton();
    // One row sizes both atlases. The directional atlas belongs to the renderer as a whole, the
    // positional one to a viewport, which is why only the second needs a viewport.
    const AtlasRow atlas = ShadowAtlasOf(shadows.Resolution);
    server.directional_shadow_atlas_set_size(atlas.size, atlas.sixteenBits);
    if (viewport != nullptr) {
        server.viewport_set_positional_shadow_atlas_size(*viewport, atlas.size, atlas.sixteenBits);
    }
    const auto quality = static_cast<RS::ShadowQuality>(ShadowQualityOf(shadows.Quality));
    server.directional_soft_shadow_filter_set_quality(quality);
    server.positional_soft_shadow_filter_set_quality(quality);
}

// An index of 0 makes no call here. Any other index sets a renderer-wide quality, which shows only
// on maps whose environment has SSAO enabled.
void ApplySSAO(const settingsVideoSSAO& ssao) {
    const std::optional<std::int64_t> quality = SSAOQualityOf(ssao.SSAO);
    if (!quality) {
        return;
    }
    gd::RenderingServer::singleton().environment_set_ssao_quality(
        static_cast<RS::EnvironmentSSAOQuality>(*quality), !ssao.HalfResolution, 0.5F, 2, 50.0F,
        300.0F);
}

void ApplyReflections(const settingsVideoReflections& reflections) {
    const ReflectionRow row = StaticReflectionsOf(reflections.StaticQuality);
    const gd::ProjectSettings project = gd::ProjectSettings::singleton();
    // These options have no renderer call here and go in as project settings. Nothing saves the
    // project settings afterwards, so the values last for this run and have to be applied again at
    // the next start.
    const std::pair<std::string_view, std::int64_t> values[] = {
        {"rendering/reflections/reflection_atlas/reflection_size", row.atlasSize},
        {"rendering/reflections/sky_reflections/roughness_layers", row.roughnessLayers},
        {"rendering/reflections/sky_reflections/ggx_samples", row.ggxSamples},
    };
    for (const auto& [name, number] : values) {
        project.set_setting(name, gd::Any::New(number));
    }
}

void ApplyIllumination(const settingsVideoIllumination& illumination) {
    const gd::RenderingServer server = gd::RenderingServer::singleton();
    // The optional is tested, not the bool inside it: a contained false still enters the branch
    // and switches back to full resolution.
    if (const std::optional<bool> half = SDFGIHalfResolutionOf(illumination.SDFGI)) {
        server.gi_set_use_half_resolution(*half);
    }
    if (const std::optional<std::int64_t> quality = SSILQualityOf(illumination.SSIL)) {
        server.environment_set_ssil_quality(static_cast<RS::EnvironmentSSILQuality>(*quality), true,
                                            0.5F, 5, 50.0F, 300.0F);
    }
}

// All three methods are written each time, zeros included. Going from index 8 to index 1 therefore
// clears MSAA and TAA as well as setting the screen-space method.
void ApplyAA(const settingsVideoAA& aa, const gd::api::RID& viewport) {
    const gd::RenderingServer server = gd::RenderingServer::singleton();
    const AARow row = AAOf(aa.AA);
    server.viewport_set_screen_space_aa(viewport,
                                        static_cast<RS::ViewportScreenSpaceAA>(row.screenSpace));
    server.viewport_set_msaa_3d(viewport, static_cast<RS::ViewportMSAA>(row.msaa));
    server.viewport_set_use_taa(viewport, row.taa);
}

void ApplyTextureFiltering(const settingsVideoTextureFiltering& filtering,
                           const gd::api::RID& viewport) {
    gd::RenderingServer::singleton().viewport_set_anisotropic_filtering_level(
        viewport,
        static_cast<RS::ViewportAnisotropicFiltering>(AnisotropicOf(filtering.Anisotropic)));
}

} // namespace

void ApplyVideo(const settingsVideo& video, const gd::Node& node, const Report& report) {
    // The handle starts out null and stays so when the node is unusable, which ApplyScreen reads
    // as having no window.
    gd::Window window;
    gd::api::RID rid{};
    bool haveViewport = false;
    if (Usable(node)) {
        window = node.get_window();
        const gd::Viewport viewport = node.get_viewport();
        if (!viewport.is_null()) {
            rid = viewport.get_viewport_rid();
            haveViewport = true;
        }
    } else {
        report("GoSettings: Apply: the node is not in the tree; window and viewport left as "
               "they are");
    }
    // The pointer doubles as the "is there a viewport" flag for the steps below. It refers to the
    // local rid, so no step may keep it beyond this call.
    const gd::api::RID* viewport = haveViewport ? &rid : nullptr;
    ApplyScreen(video.Screen, window, viewport);
    ApplyShadows(video.Shadows, viewport);
    ApplySSAO(video.SSAO);
    ApplyReflections(video.Reflections);
    ApplyIllumination(video.Illumination);
    if (viewport != nullptr) {
        ApplyAA(video.AA, *viewport);
        ApplyTextureFiltering(video.TextureFiltering, *viewport);
    }
}

// Only descendants are tested, never the starting node itself. The walk only takes shadows or sun
// softness away, so calling it again with milder flags does not bring back what an earlier call
// removed.
void findLight(const gd::Node& node, bool disableSun, bool disableOther, bool hqSun) {
    const std::int32_t count = node.get_child_count(false);
    for (std::int32_t index = 0; index < count; ++index) {
        const gd::Node child = node.get_child(index, false);
        if (child.is_null()) {
            continue;
        }
        // Most of a map is not lights: one class test passes them over.
        if (child.IsClass("Light3D")) {
            if (child.IsClass("DirectionalLight3D")) {
                // Disabling wins over quality: without a shadow the sun's angular size is left
                // alone. Otherwise, without hqSun, a distance of 0 gives up the costlier soft
                // shadow that widens with distance.
                if (disableSun) {
                    SetProperty(child, "shadow_enabled", gd::Any::New(false));
                } else if (!hqSun) {
                    SetProperty(child, "light_angular_distance", gd::Any::New(0.0));
                }
            }
            if (disableOther && (child.IsClass("SpotLight3D") || child.IsClass("OmniLight3D"))) {
                SetProperty(child, "shadow_enabled", gd::Any::New(false));
            }
        }
        // Lights are descended into as well, since a light node can have further lights below it.
        findLight(child, disableSun, disableOther, hqSun);
    }
}

void ApplyVideoOnMap(const settingsVideo& video, const gd::Node3D& terrain,
                     const gd::WorldEnvironment& we, const Report& report) {
    // Both checks come before the first change, so a map without an environment is left wholly
    // untouched, its lights included.
    if (we.is_null()) {
        report("GoSettings: ApplyOnMap: WorldEnvironment is Nil");
        return;
    }
    const gd::Environment environment = EnvironmentOf(we);
    if (environment.is_null()) {
        report("GoSettings: ApplyOnMap: Environment is Nil");
        return;
    }
    const bool haveTerrain = Usable(terrain);
    if (!haveTerrain) {
        report("GoSettings: ApplyOnMap: terrain is not in the tree; its lights and debug draw "
               "left as they are");
    }

    // Shadows.
    if (haveTerrain) {
        const settingsVideoShadows& shadows = video.Shadows;
        // 1 keeps the sun's shadow and removes those of spot and omni lights; 2 removes both
        // kinds, which leaves HQSun without effect. With any other value the tree is not walked.
        if (shadows.Enabled == 1) {
            findLight(terrain, false, true, shadows.HQSun);
        } else if (shadows.Enabled == 2) {
            findLight(terrain, true, true, shadows.HQSun);
        }
    }
    // SSAO.
    if (video.SSAO.SSAO == 0) {
        SetProperty(environment, "ssao_enabled", gd::Any::New(false));
    }
    // Reflections.
    if (BoolProperty(environment, "ssr_enabled")) {
        const ScreenReflectionRow row = ScreenReflectionsOf(video.Reflections.Quality);
        if (!row.enabled) {
            SetProperty(environment, "ssr_enabled", gd::Any::New(false));
        } else if (row.maxSteps) {
            SetProperty(environment, "ssr_max_steps", gd::Any::New(*row.maxSteps));
        }
    }
    // Illumination.
    if (BoolProperty(environment, "sdfgi_enabled")) {
        const SDFGIRow row = SDFGIOnMapOf(video.Illumination.SDFGI);
        if (row.disable) {
            SetProperty(environment, "sdfgi_enabled", gd::Any::New(false));
        } else {
            // The cascade count has to go first: the engine turns the maximum distance into a cell
            // size using the count in force at that moment, so the reverse order would end with
            // another distance.
            SetProperty(environment, "sdfgi_cascades", gd::Any::New(row.cascades));
            SetProperty(environment, "sdfgi_max_distance", gd::Any::New(row.maxDistance));
        }
    }
    // Only index 0 acts on the map. The other indexes choose a renderer-wide quality in
    // ApplyIllumination.
    if (video.Illumination.SSIL == 0 && BoolProperty(environment, "ssil_enabled")) {
        SetProperty(environment, "ssil_enabled", gd::Any::New(false));
    }
    // Environment.
    const settingsVideoEnvironment& effects = video.Environment;
    if (!effects.Bloom && BoolProperty(environment, "glow_enabled")) {
        SetProperty(environment, "glow_enabled", gd::Any::New(false));
    }
    if (!effects.VolumetricFog && BoolProperty(environment, "volumetric_fog_enabled")) {
        SetProperty(environment, "volumetric_fog_enabled", gd::Any::New(false));
    }
    if (!effects.AdjustmentEnabled) {
        SetProperty(environment, "adjustment_enabled", gd::Any::New(false));
    }
    // The mode falls back to 0 for numbers outside the engine's range, such as -1 or 27, and the
    // value is still written below, which clears a mode set earlier.
    std::int64_t debugDraw = 0;
    if (const std::optional<std::int64_t> mode = DebugDrawOf(effects.DebugDraw)) {
        debugDraw = *mode;
    } else {
        report("GoSettings: ApplyOnMap: debug draw " + std::to_string(effects.DebugDraw) +
               " is not a debug-draw mode; using 0");
    }
    if (haveTerrain) {
        const gd::Viewport viewport = terrain.get_viewport();
        if (!viewport.is_null()) {
            SetProperty(viewport, "debug_draw", gd::Any::New(debugDraw));
        }
    }
    // This parameter is global to all shaders and needs no terrain, so it is set even when the
    // viewport step was skipped. It is true for mode 1 alone and goes back to false for every
    // other mode.
    gd::RenderingServer::singleton().global_shader_parameter_set("disable_fx",
                                                                 gd::Any::New(debugDraw == 1));
}

} // namespace pkg::settings
