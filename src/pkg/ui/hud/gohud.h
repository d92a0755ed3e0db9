// GoHUD, the overlay of a running level: health, counters, the tower belt, the start-wave hint,
// the round trip to the server and the frame rate.
#pragma once

#include "classdb/AnimationPlayer/AnimationPlayer.h"
#include "classdb/BoxContainer/BoxContainer.h"
#include "classdb/Button/Button.h"
#include "classdb/ENetPacketPeer/ENetPacketPeer.h"
#include "classdb/Engine/Engine.h"
#include "classdb/Label/Label.h"
#include "classdb/MarginContainer/MarginContainer.h"
#include "classdb/ProgressBar/ProgressBar.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/tower/tower.h"
#include "pkg/ui/hud/pictures.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace pkg::ui::hud {

// One belt slot: the box and its three nodes, and the tower last shown there (kept when the
// tower leaves, so a late picture still finds its button).
struct towerSelection {
    ids::TowerID TowerID;
    gd::ID<gd::BoxContainer> Node;
    gd::ID<gd::Button> Button;
    gd::ID<gd::Label> LabelNum;
    gd::ID<gd::Label> LabelPrice;
    // What this view last wrote there, so an update that changes nothing writes nothing: the
    // price (none while the empty text of Ready shows) and the icon's texture.
    std::optional<std::uint32_t> PriceShown;
    gd::ID<gd::ImageTexture> IconShown;
    // Whether the box was last shown or hidden here; none before the first table.
    std::optional<bool> VisibleShown;
};

// A passive view: the local player, the level's group calls on "go_hud" and the picture
// renderers' "check_preview" feed it; its one message out is "wave_start" on "levels". Nodes are
// kept as ids and resolved at each use, so a node freed later is reported, never touched.
class GoHUD : public nodes::GoControl<GoHUD> {
public:
    static constexpr std::string_view class_name = "GoHUD";

    static gd::gdclass::ClassDescription describe();

    static constexpr std::size_t kSlots = 6;

    gd::Control UI;

    void Ready();
    void PhysicsProcess(float delta);
    void ShortcutInput(gd::InputEvent event);

    void InfoLevel(bool isLobby, std::int64_t buildMax, std::int64_t waveTotal);
    void InfoBuild(std::int64_t buildCurrent, std::int64_t upgradeCurrent);
    void InfoWave(std::int64_t waveTotal, std::int64_t wave, std::int64_t enemies);
    void WaveEnd();
    void ShowStartWave();
    void Show();
    void Hide();
    void CheckPreview(std::string towerID);
    void UpdateHP(std::uint32_t hp, std::uint32_t hpTotal);
    // The engine method "update_hp": callers by name pass any integers, and a value no unsigned
    // 32-bit number holds is reported to the engine instead of wrapping round into a health.
    void UpdateHPValue(std::int64_t hp, std::int64_t hpTotal);
    void SelectTower(std::int64_t num);
    void TowersUpdated(const pkg::tower::TowersData& towers);
    // The engine method "towers_updated": any Dictionary, read as the tower table the server
    // sends; a table that does not read as one is logged and changes nothing.
    void TowersUpdatedDictionary(const gd::Dictionary::Map<gd::Any, gd::Any>& towers);

    // What the view holds, for whoever drives it (the player, tests).
    float DamageTimeout() const noexcept { return damageTimeout; }
    const towerSelection* Slot(std::int64_t number) const noexcept;

private:
    gd::Result<void> initTowers();
    gd::Result<void> initTower(std::int64_t number);
    gd::Result<void> setBelt(const pkg::tower::TowersData& towers);
    void deselectAllTowers();
    // The server's last round trip in milliseconds; none offline, over another peer or while
    // not connected.
    std::optional<float> roundTrip();
    const gd::Engine& EngineSingleton();

    std::optional<logger::Logger> log;
    gd::ID<gd::MarginContainer> pressGContainer;
    gd::ID<gd::Label> fps;
    float fpsTimer = 0;
    gd::ID<gd::Label> ping;
    // Index 0 stays empty, 1..6 are the slots; empty until Ready has built the belt.
    std::vector<std::optional<towerSelection>> belt;
    gd::ID<gd::Label> energyCurrent;
    gd::ID<gd::Label> energyTotal;
    gd::ID<gd::Label> upgradeCurrent;
    gd::ID<gd::Label> waveCurrent;
    gd::ID<gd::Label> waveTotal;
    gd::ID<gd::Label> enemyCount;
    gd::ID<gd::ProgressBar> healthBar;
    gd::ID<gd::AnimationPlayer> animationPlayerDamage;
    float damageTimeout = 0;
    TowerPictures pictures;
    gd::Engine engine; // the engine singleton, once asked for

    // The round trip last written, so a frame that changes nothing writes nothing.
    std::optional<float> pingShown;
    bool pingWritten = false;
    // Objects that passed their class test, by id: an object keeps its class for life and the
    // engine never gives its id to another, so the tree's multiplayer and its peer are tested
    // once, not on every frame.
    std::uint64_t sceneMultiplayerChecked = 0;
    std::uint64_t enetPeerChecked = 0;
    // The server's packet peer of the ENet peer `serverPeerOf`, while that peer stays connected:
    // a borrowed reference, so the view holds no count of its own on it.
    gd::ENetPacketPeer serverPeer;
    std::uint64_t serverPeerOf = 0;
    // The ping label as it was last found: every frame asks the engine for the object of the id
    // again, and only an unchanged answer reuses the reference and its class test.
    gd::Label pingFound;
};

} // namespace pkg::ui::hud
