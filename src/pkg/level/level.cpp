// GoLevel's registration, the level messages it relays, the tower spawn function and the offline
// start.
#include "pkg/level/level.h"

#include "classdb/Input/Input.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "internal/base/abort.h"
#include "internal/json/json.h"
#include "pkg/api/api.h"
#include "pkg/items/items.h"
#include "pkg/nodes/nodes.h"
#include "pkg/resources/resources.h"
#include "pkg/rpc/rpc.h"
#include "pkg/scenes/players/player/pawn.h"
#include "pkg/scenes/towers/engine.h"
#include "pkg/scenes/towers/tower/tower.h"
#include "pkg/settings/store.h"
#include "variant/Callable/native.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>

namespace pkg::level {

namespace {

struct RPC {
    std::string_view name;
    const rpc::ConfigData* config;
};

// Registered first thing on ready, in this order.
const std::array<RPC, 7> kRPCs = {{
    {"wave_start", &rpc::ConfigClient},
    {"wave_end", &rpc::Config},
    {"game_over", &rpc::Config},
    {"get_info_level", &rpc::ConfigClient},
    {"info_level", &rpc::Config},
    {"info_wave", &rpc::Config},
    {"info_build", &rpc::Config},
}};

constexpr std::int64_t kMouseCaptured = 2;

bool Finite(const XYZ& value) noexcept {
    return std::isfinite(value.X) && std::isfinite(value.Y) && std::isfinite(value.Z);
}

gd::Vector3 Vector(const XYZ& value) noexcept {
    return {value.X, value.Y, value.Z};
}

void FreeLoose(const gd::Node& node) {
    node.Free();
}

} // namespace

gd::Transform3D ToTransform(const TransformXYZ& transform) noexcept {
    return gd::Transform3D{
        gd::Basis{Vector(transform.Basis.X), Vector(transform.Basis.Y), Vector(transform.Basis.Z)},
        Vector(transform.Origin)};
}

gd::Result<towerSpawn> ReadTowerSpawn(std::span<const std::uint8_t> bytes) {
    towerSpawn spawn;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    GD_TRY(gd::json::Read(text, spawn));
    const TransformXYZ& transform = spawn.Transform;
    if (!Finite(transform.Basis.X) || !Finite(transform.Basis.Y) || !Finite(transform.Basis.Z) ||
        !Finite(transform.Origin)) {
        return gd::Error("transform is not finite");
    }
    if (!spawn.PlayerID.empty()) {
        GD_TRY(ids::ValidateID(spawn.PlayerID));
    }
    return spawn;
}

gd::gdclass::ClassDescription GoLevel::describe() {
    auto describe = DescribeNode("GoLevel");
    describe.Child("RespawnMarker", &GoLevel::RespawnMarker)
        .Child("MPSpawnTowers", &GoLevel::MPSpawnTowers)
        .Child("Spawner", &GoLevel::Spawner)
        .Child("Terrain", &GoLevel::Terrain,
               gd::gdclass::Children<LevelTerrain>().Child("WorldEnvironment",
                                                           &LevelTerrain::WorldEnvironment))
        .Property("IsLobby", &GoLevel::IsLobby);
    nodes::VirtualMethod(describe, "Ready", &GoLevel::Ready);
    nodes::VirtualMethod(describe, "ShortcutInput", &GoLevel::ShortcutInput);
    return describe.Method("GameOver", &GoLevel::GameOver)
        .Method("InfoBuild", &GoLevel::InfoBuild)
        .Method("InfoLevel", &GoLevel::InfoLevel)
        .Method("InfoWave", &GoLevel::InfoWave)
        .Method("WaveEnd", &GoLevel::WaveEnd)
        .Method("WaveStart", &GoLevel::WaveStart)
        .Done();
}

bool GoLevel::send(std::string_view method, std::string_view operation) {
    const gd::Result<void> sent = Super().rpc(method);
    if (!sent) {
        log.Err(operation, sent.error());
        Exit();
        return false;
    }
    return true;
}

void GoLevel::Ready() {
    for (const RPC& entry : kRPCs) {
        RPCConfig(entry.name, *entry.config);
    }
    AddToGroup(groups::GoGroup("levels"));
    if (!MPSpawnTowers.is_null()) {
        MPSpawnTowers.set_spawn_function(gd::Callable::Checked(
            [this](std::vector<std::uint8_t> bytes) { return SpawnTower(bytes); },
            "GoLevel.spawn"));
    }
    online = api::online();
    if (online) {
        send("get_info_level", "RPC get_info_level");
        return;
    }
    startOffline();
}

void GoLevel::startOffline() {
    gd::Input::singleton().set_mouse_mode(static_cast<gd::enums::Input::MouseMode>(kMouseCaptured));
    // The level's own record, not a node: no settings screen exists in a level scene.
    settings::settings record;
    settings::Store store(record);
    store.LoadFile();
    if (!Terrain.is_null()) {
        store.ApplyOnMap(Terrain, Terrain.WorldEnvironment);
    }
    store.Apply(Super());

    gd::PackedScene scene;
    try {
        scene = gd::classdb::Resource::Load<gd::PackedScene>(kPlayerScene);
    } catch (const gd::Abort& abort) {
        log.Err("load player scene", std::string_view(abort.what()));
    }
    const gd::Node player =
        scene.is_null() ? gd::Node{}
                        : scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    if (player.is_null() || !player.IsClass("GoPlayer")) {
        log.Error("pl not GoPlayer");
        if (!player.is_null()) {
            FreeLoose(player);
        }
        Exit();
        return;
    }
    Super().add_child(player, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
    auto [pawn, isPawn] =
        gd::Object::As<scenes::players::player::GoPlayerPawn*>(nodes::ChildAt(player, "Pawn"));
    if (!isPawn || pawn == nullptr || RespawnMarker.is_null()) {
        log.Error("offline respawn: no pawn or marker");
        return;
    }
    pawn->Respawn(RespawnMarker.get_global_transform());
}

void GoLevel::ShortcutInput(const gd::InputEvent& event) {
    if (online || event.is_null()) {
        return;
    }
    if (event.is_action_pressed("menu_pause", false, false)) {
        Quit();
    }
}

void GoLevel::WaveStart() {
    if (IsLobby) {
        return;
    }
    send("wave_start", "RPC WaveStart");
}

void GoLevel::InfoLevel(std::int64_t buildMax, std::int64_t waveTotal) {
    CallGroup(groups::GoGroup("go_hud"), "info_level", IsLobby, buildMax, waveTotal);
    CallGroup(groups::GoGroup("inventory"), "set_lobby", IsLobby);
}

void GoLevel::InfoBuild(std::int64_t builds, std::int64_t upgrades) {
    CallGroup(groups::GoGroup("go_hud"), "info_build", builds, upgrades);
}

void GoLevel::InfoWave(std::int64_t waveTotal, std::int64_t wave, std::int64_t enemies) {
    CallGroup(groups::GoGroup("go_hud"), "info_wave", waveTotal, wave, enemies);
}

void GoLevel::WaveEnd() {
    CallGroup(groups::GoGroup("go_hud"), "wave_end");
}

void GoLevel::GameOver(bool win, const std::vector<std::uint8_t>& prize) {
    items::Items record;
    if (win && prize.size() >= 3) {
        const std::string_view text(reinterpret_cast<const char*>(prize.data()), prize.size());
        if (gd::Result<void> read = gd::json::Read(text, record); !read) {
            // The player still learns the game is over, with no prize.
            log.Err("Unmarshal", read.error());
            record = items::Items{};
        }
    }
    CallGroup(groups::GoGroup("player"), "game_over", win, record);
}

gd::Node GoLevel::SpawnTower(const std::vector<std::uint8_t>& bytes) {
    gd::Result<towerSpawn> read = ReadTowerSpawn(bytes);
    if (!read) {
        log.Err("json.Unmarshal", read.error());
        return {};
    }
    towerSpawn& spawn = read.value();
    gd::PackedScene scene;
    try {
        scene = gd::classdb::Resource::Load<gd::PackedScene>(kTowerScene);
    } catch (const gd::Abort& abort) {
        log.Err("load tower scene", std::string_view(abort.what()));
        return {};
    }
    if (scene.is_null()) {
        log.Error("tower scene not loaded");
        return {};
    }
    const gd::Node node = scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    auto [tower, matched] = gd::Object::As<scenes::towers::tower::GoTower*>(node);
    if (!matched || tower == nullptr) {
        log.Error("towerNode is not GoTower");
        return node;
    }
    tower->Init(std::move(spawn.TowerData), ToTransform(spawn.Transform),
                std::move(spawn.PlayerID));
    return node;
}

} // namespace pkg::level
