// The portal's registration, its enemy spawn function and the lane guide's movement.
#include "pkg/spawn/portal/portal.h"

#include "classdb/Curve3D/Curve3D.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "internal/base/abort.h"
#include "internal/json/json.h"
#include "pkg/enemy/enemy.h"
#include "pkg/ids/ids.h"
#include "pkg/nodes/nodes.h"
#include "pkg/scenes/towers/engine.h"
#include "variant/Callable/native.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace pkg::spawn::portal {

namespace {

bool Finite(const data::Vector3XYZ& point) noexcept {
    return std::isfinite(point.X) && std::isfinite(point.Y) && std::isfinite(point.Z);
}

// The transform is viewed as a plain run of floats, so this holds only while the type contains
// nothing but floats. A single NaN or infinity among them fails the whole transform.
bool Finite(const gd::Transform3D& transform) noexcept {
    const auto* words = reinterpret_cast<const float*>(&transform);
    for (std::size_t index = 0; index < sizeof(gd::Transform3D) / sizeof(float); ++index) {
        if (!std::isfinite(words[index])) {
            return false;
        }
    }
    return true;
}

} // namespace

// Decoding comes first, then the checks on what was decoded. An empty ID is accepted without
// validation, and ElementID is not checked here because its range depends on the spawner, which
// SpawnEnemy knows.
gd::Result<data::EnemySpawnData> ReadEnemySpawn(std::span<const std::uint8_t> bytes) {
    data::EnemySpawnData spawn;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    GD_TRY(gd::json::Read(text, spawn));
    if (!spawn.ID.empty()) {
        GD_TRY(ids::ValidateID(spawn.ID));
    }
    if (!Finite(spawn.Coords)) {
        return gd::Error("coords are not finite");
    }
    return spawn;
}

gd::gdclass::ClassDescription LaneGuide::describe() {
    gd::gdclass::Describe<LaneGuide> describe("LaneGuide", "Node3D");
    describe
        .Child("LaneGuide", &LaneGuide::Path,
               gd::gdclass::Children<LanePath>().Child("PathFollow", &LanePath::PathFollow))
        .Property("Active", &LaneGuide::Active);
    nodes::VirtualMethod(describe, "Ready", &LaneGuide::Ready);
    return describe.Method("Init", &LaneGuide::Init)
        .Method("Lane", &LaneGuide::Lane)
        .Method("LaneReset", &LaneGuide::LaneReset)
        .Done();
}

// The path stays out of sight until Init has given it a curve.
void LaneGuide::Ready() {
    if (!Path.is_null()) {
        Path.hide();
    }
}

void LaneGuide::Init(const gd::Transform3D& transform, const std::vector<gd::Vector3>& waypoints) {
    if (waypoints.empty() || Path.is_null()) {
        return;
    }
    // Checked before the path is touched, so a refused transform leaves the guide as it was, with
    // isSet unchanged.
    if (!Finite(transform)) {
        logger::NewNodeLog("LaneGuide").Error("lane transform is not finite");
        return;
    }
    Path.set_global_transform(transform);
    // A curve of its own: the scene may give the path none, or one that other lanes share.
    const gd::Curve3D curve = gd::Object::Make<gd::Curve3D>();
    if (curve.is_null()) {
        logger::NewNodeLog("LaneGuide").Error("lane curve not made");
        return;
    }
    for (const gd::Vector3& point : waypoints) {
        curve.add_point(point);
    }
    // The curve is filled before it is handed over, so the path does not have to react to each
    // added point.
    Path.set_curve(curve);
    Path.show();
    // Set last, after every early return: Lane does nothing until one Init has run to its end.
    isSet = true;
}

// Progress is a distance along the curve and grows by 10 units per second: a step of 0.02 seconds
// adds 0.2. The path is shown again here because LaneReset hides it.
void LaneGuide::Lane(double delta) {
    if (!isSet || !Active || Path.is_null()) {
        return;
    }
    if (!Path.is_visible()) {
        Path.show();
    }
    if (!Path.PathFollow.is_null()) {
        Path.PathFollow.set_progress(Path.PathFollow.get_progress() +
                                     static_cast<float>(delta) * 10);
    }
}

// This runs on every physics step while enemies are present, so repeating it must change nothing
// further. It leaves isSet alone, which lets the lane start again from 0 without another Init.
void LaneGuide::LaneReset() {
    if (!Path.is_null()) {
        Path.hide();
    }
    if (!Path.PathFollow.is_null()) {
        Path.PathFollow.set_progress(0);
    }
    Active = false;
}

gd::gdclass::ClassDescription GoPortal::describe() {
    gd::gdclass::Describe<GoPortal> describe("GoPortal", "Node3D");
    describe.Child("MPSpawn", &GoPortal::MPSpawn)
        .Child("Enemies", &GoPortal::Enemies)
        .Child("LaneGuide", &GoPortal::Guide);
    nodes::VirtualMethod(describe, "PhysicsProcess", &GoPortal::PhysicsProcess);
    return nodes::VirtualMethod(describe, "Ready", &GoPortal::Ready).Done();
}

void GoPortal::Ready() {
    const gd::Node3D self = Super();
    if (!self.is_visible()) {
        // The node is freed only at the end of the frame, so the return is needed to keep the rest
        // of the setup from running on a portal that is going away.
        self.queue_free();
        return;
    }
    const gd::Node waypoints = nodes::ChildAt(self, "Waypoints");
    if (waypoints.is_null()) {
        log.Error("no waypoints node");
        nodes::Exit(self, nodes::ExitCode::Error);
        return;
    }
    std::vector<gd::Vector3> points;
    // A node of another type, a path without a curve and an empty curve all leave points empty,
    // and the one check below handles them together.
    if (const gd::Path3D path = gd::Object::Cast<gd::Path3D>(waypoints); !path.is_null()) {
        if (const gd::Curve3D curve = path.get_curve(); !curve.is_null()) {
            // Baked points are the engine's samples along the curve, not its control points, so
            // bends survive although Init adds them as plain points.
            const gd::Packed::Array<gd::Vector3> baked = curve.get_baked_points();
            const std::int64_t count = baked.Len();
            points.reserve(static_cast<std::size_t>(count));
            for (std::int64_t index = 0; index < count; ++index) {
                points.push_back(baked.Index(index));
            }
        }
    }
    if (points.empty()) {
        log.Error("no waypoints");
        nodes::Exit(self, nodes::ExitCode::Error);
        return;
    }
    if (Guide != nullptr) {
        Guide->Init(self.get_global_transform(), points);
    }
    if (MPSpawn.is_null()) {
        return;
    }
    // The spawner itself adds the node that the function returns to the tree, so SpawnEnemy must
    // not do so. The callable captures this and must not be called once the portal is gone.
    MPSpawn.set_spawn_function(gd::Callable::Checked(
        [this](std::vector<std::uint8_t> bytes) { return SpawnEnemy(bytes); }, "GoPortal.spawn"));
}

gd::Node GoPortal::SpawnEnemy(const std::vector<std::uint8_t>& bytes) {
    gd::Result<data::EnemySpawnData> read = ReadEnemySpawn(bytes);
    if (!read) {
        log.Err("json.Unmarshal", read.error());
        return {};
    }
    const data::EnemySpawnData& spawn = read.value();
    // The scene count is read once, at the first record that decodes, and kept; scenes registered
    // with the spawner later are not seen. Without a spawner the count is 0 and every ElementID is
    // refused.
    if (!spawnableCounted) {
        const std::int64_t count = MPSpawn.is_null() ? 0 : MPSpawn.get_spawnable_scene_count();
        spawnable.resize(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
        spawnableCounted = true;
    }
    const auto count = static_cast<std::int64_t>(spawnable.size());
    // This must come before the cast to an unsigned index, which would turn -1 into a huge number.
    // With 3 scenes, 0 to 2 pass.
    if (spawn.ElementID < 0 || spawn.ElementID >= count) {
        log.Error("ElementID out of range", {{"element-id", spawn.ElementID}, {"count", count}});
        return {};
    }
    const auto index = static_cast<std::size_t>(spawn.ElementID);
    const gd::PackedScene scene = enemyScene(index);
    if (scene.is_null()) {
        return {};
    }
    const gd::Node node = scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    if (node.is_null()) {
        log.Error("enemy scene not instantiated", {{"path", spawnable[index].path}});
        return {};
    }
    // The game's enemies take the record straight into their members; a root of another class
    // gets the same two properties by name, as the scene's script would.
    if (auto [enemy, isEnemy] = gd::Object::As<enemy::GoEnemy*>(node);
        isEnemy && enemy != nullptr) {
        // The members are filled before the spawner adds the node, so they are already in place
        // when it enters the tree.
        enemy->ID = spawn.ID;
        enemy->InitPos = {spawn.Coords.X, spawn.Coords.Y, spawn.Coords.Z};
        return node;
    }
    node.set("id", gd::Any::New(gd::String::Unicode(spawn.ID)));
    node.set("init_pos", gd::Any::New(gd::Vector3{spawn.Coords.X, spawn.Coords.Y, spawn.Coords.Z}));
    return node;
}

// The index must already be in range, as SpawnEnemy ensures. Path and scene are cached separately:
// a failed load keeps the path but stores no scene, so the next spawn tries the load again.
gd::PackedScene GoPortal::enemyScene(std::size_t index) {
    SpawnableScene& slot = spawnable[index];
    if (!slot.scene.is_null()) {
        return slot.scene;
    }
    if (!slot.read) {
        slot.path = gd::String::Take(MPSpawn.get_spawnable_scene(static_cast<std::int32_t>(index)));
        slot.read = true;
    }
    gd::PackedScene scene;
    try {
        scene = gd::classdb::Resource::Load<gd::PackedScene>(slot.path);
    } catch (const gd::Abort& abort) {
        log.Err("load enemy scene", std::string_view(abort.what()));
        return {};
    }
    if (scene.is_null()) {
        log.Error("enemy scene not loaded", {{"path", slot.path}});
        return {};
    }
    slot.scene = scene;
    return scene;
}

void GoPortal::PhysicsProcess(double delta) {
    if (Guide == nullptr || Enemies.is_null()) {
        return;
    }
    if (Enemies.get_child_count(false) == 0) {
        // Active has to be set before the call, because LaneReset cleared it and Lane returns at
        // once without it.
        Guide->Active = true;
        Guide->Lane(delta);
    } else {
        Guide->LaneReset();
    }
}

} // namespace pkg::spawn::portal
