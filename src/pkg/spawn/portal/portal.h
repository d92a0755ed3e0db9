// GoPortal, where the server's enemies enter a level, and LaneGuide, the marker of its lane.
#pragma once

#include "classdb/MultiplayerSpawner/MultiplayerSpawner.h"
#include "classdb/Node/Node.h"
#include "classdb/Node3D/Node3D.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Path3D/Path3D.h"
#include "classdb/PathFollow3D/PathFollow3D.h"
#include "internal/base/result.h"
#include "pkg/data/data.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "variant/Transform3D/Transform3D.h"
#include "variant/Vector3/Vector3.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pkg::spawn::portal {

// The enemy spawn data as the server sends it; the error names what could not be read or
// what is refused (an id that cannot be a node name, a start that is not a finite point).
gd::Result<data::EnemySpawnData> ReadEnemySpawn(std::span<const std::uint8_t> bytes);

// The lane's path node with its follower.
struct LanePath : gd::Path3D {
    gd::PathFollow3D PathFollow;
};

// Moves a marker along the portal's lane, 10 units a second, while it is Active; hidden and
// rewound otherwise. Extends Node3D directly: it has none of the node-base operations.
class LaneGuide : public nodes::Paired<LaneGuide, gd::Node3D> {
public:
    static constexpr std::string_view class_name = "LaneGuide";
    static gd::gdclass::ClassDescription describe();

    void Ready();
    // Places the path at the portal and gives it the lane; no waypoints leave it unset.
    void Init(const gd::Transform3D& transform, const std::vector<gd::Vector3>& waypoints);
    void Lane(double delta);
    void LaneReset();

    bool IsSet() const noexcept { return isSet; }

    LanePath Path; // the child "LaneGuide"
    bool Active = false;

private:
    bool isSet = false;
};

// Owns the spawner the server creates this portal's enemies through, and shows the lane while
// none of them is alive. Extends Node3D directly: it has none of the node-base operations.
class GoPortal : public nodes::Paired<GoPortal, gd::Node3D> {
public:
    static constexpr std::string_view class_name = "GoPortal";
    static gd::gdclass::ClassDescription describe();

    // A hidden portal removes itself; a visible one hands its lane to the guide and installs the
    // enemy spawn function. A missing or empty lane quits the game.
    void Ready();
    void PhysicsProcess(double delta);
    // The spawn function: a new enemy node from the spawn data, or the null node (logged).
    gd::Node SpawnEnemy(const std::vector<std::uint8_t>& bytes);

    gd::MultiplayerSpawner MPSpawn;
    gd::Node Enemies;
    LaneGuide* Guide = nullptr; // the child "LaneGuide"

private:
    // One of the spawner's scenes: its path, read on the first spawn of its element, and the
    // scene once it loaded (a load that fails is tried again on the next spawn).
    struct SpawnableScene {
        bool read = false;
        std::string path;
        gd::PackedScene scene;
    };
    // The scene of element `index` (in range), or the null scene, logged.
    gd::PackedScene enemyScene(std::size_t index);

    logger::Logger log = logger::NewNodeLog("GoPortal");
    // The spawner's list comes with the level scene and nothing changes it while the level
    // lives, and a wave spawns the same few scenes over and over: the count is read on the first
    // spawn and each element's path and scene on the first spawn of that element.
    bool spawnableCounted = false;
    std::vector<SpawnableScene> spawnable;
};

} // namespace pkg::spawn::portal
