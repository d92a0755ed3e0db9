// GoLevel, the root of every level scene: the server's level messages, the tower spawner and the
// offline start.
#pragma once

#include "classdb/InputEvent/InputEvent.h"
#include "classdb/Marker3D/Marker3D.h"
#include "classdb/MultiplayerSpawner/MultiplayerSpawner.h"
#include "classdb/Node3D/Node3D.h"
#include "classdb/WorldEnvironment/WorldEnvironment.h"
#include "internal/base/result.h"
#include "internal/json/codec.h"
#include "pkg/ids/ids.h"
#include "pkg/items/items.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/spawn/spawner/spawner.h"
#include "pkg/tower/tower.h"
#include "variant/Transform3D/Transform3D.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace pkg::level {

// The scene a placed tower is made from, and the offline player's.
inline constexpr std::string_view kTowerScene = "res://scenes/towers/tower.tscn";
inline constexpr std::string_view kPlayerScene = "res://scenes/player/player.tscn";

struct XYZ {
    float X = 0;
    float Y = 0;
    float Z = 0;
    static gd::json::Fields<XYZ> describe() {
        return gd::json::Fields<XYZ>("XYZ").Add("X", &XYZ::X).Add("Y", &XYZ::Y).Add("Z", &XYZ::Z);
    }
};
struct BasisXYZ {
    XYZ X;
    XYZ Y;
    XYZ Z;
    static gd::json::Fields<BasisXYZ> describe() {
        return gd::json::Fields<BasisXYZ>("Basis")
            .Add("X", &BasisXYZ::X)
            .Add("Y", &BasisXYZ::Y)
            .Add("Z", &BasisXYZ::Z);
    }
};
struct TransformXYZ {
    BasisXYZ Basis;
    XYZ Origin;
    static gd::json::Fields<TransformXYZ> describe() {
        return gd::json::Fields<TransformXYZ>("Transform")
            .Add("Basis", &TransformXYZ::Basis)
            .Add("Origin", &TransformXYZ::Origin);
    }
};

// The tower spawn data the server sends.
struct towerSpawn {
    ids::PlayerID PlayerID;
    std::shared_ptr<pkg::tower::Tower> TowerData;
    TransformXYZ Transform;
    static gd::json::Fields<towerSpawn> describe() {
        return gd::json::Fields<towerSpawn>("towerSpawn")
            .Add("player-id", &towerSpawn::PlayerID)
            .Add("tower-data", &towerSpawn::TowerData)
            .Add("transform", &towerSpawn::Transform);
    }
};

// The spawn data read and checked: a finite transform, an owner id that is an id.
gd::Result<towerSpawn> ReadTowerSpawn(std::span<const std::uint8_t> bytes);
// The transform the record describes: its axis vectors and origin.
gd::Transform3D ToTransform(const TransformXYZ& transform) noexcept;

struct LevelTerrain : gd::Node3D {
    gd::WorldEnvironment WorldEnvironment;
};

class GoLevel : public nodes::GoNode3D<GoLevel> {
public:
    static constexpr std::string_view class_name = "GoLevel";
    static gd::gdclass::ClassDescription describe();

    void Ready();
    void ShortcutInput(const gd::InputEvent& event);
    void WaveStart();
    void InfoLevel(std::int64_t buildMax, std::int64_t waveTotal);
    void InfoBuild(std::int64_t builds, std::int64_t upgrades);
    void InfoWave(std::int64_t waveTotal, std::int64_t wave, std::int64_t enemies);
    void WaveEnd();
    void GameOver(bool win, const std::vector<std::uint8_t>& prize);
    // The tower spawn function: the placed tower, or the null node when the data is unusable.
    gd::Node SpawnTower(const std::vector<std::uint8_t>& bytes);

    gd::Marker3D RespawnMarker;
    gd::MultiplayerSpawner MPSpawnTowers;
    spawn::spawner::GoSpawner* Spawner = nullptr;
    LevelTerrain Terrain;
    bool IsLobby = false;

private:
    void startOffline();
    // Sends an RPC without arguments; false (after the Error line) when the engine refused it.
    bool send(std::string_view method, std::string_view operation);

    logger::Logger log = logger::NewNodeLog("GoLevel");
    bool online = false;
};

} // namespace pkg::level
