// GoPlayer, the root of the local player's scene: wires the pawn, camera, inventory, HUD and
// menus together and runs the sell, upgrade and slot keys and the input states every frame.
#pragma once

#include "classdb/Input/Input.h"
#include "classdb/MultiplayerSynchronizer/MultiplayerSynchronizer.h"
#include "classdb/Timer/Timer.h"
#include "pkg/ids/ids.h"
#include "pkg/inventory/goinventory.h"
#include "pkg/inventory/gotowerspreviewgenerator.h"
#include "pkg/items/items.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/resources/resources.h"
#include "pkg/scenes/players/player/camera.h"
#include "pkg/scenes/players/player/pawn.h"
#include "pkg/scenes/players/player/states.h"
#include "pkg/scenes/towers/tower/tower.h"
#include "pkg/tower/tower.h"
#include "pkg/ui/hud/gohud.h"
#include "pkg/ui/menu/gameover/gomenugameover.h"
#include "variant/Signal/Signal.h"
#include "variant/String/kept_name.h"
#include "variant/Transform3D/Transform3D.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pkg::scenes::players::player {

// The offline player: its fixed id and default character.
inline constexpr std::string_view kOfflineID = "teapot";
inline constexpr std::string_view kOfflineCharacter = "tamsel/player_tamsel.tscn";
// Every part scene a tower is built from lives below this folder.
inline constexpr std::string_view kPartsFolder = "res://assets/models/towers/parts/";

class GoPlayer;

// The player's screens that are not part of the HUD.
struct PlayerUI : gd::Node {
    ui::menu::gameover::GoMenuGameOver* GameOver = nullptr;
    inventory::GoInventoryTowersPreviewGenerator* PreviewTowers = nullptr;
};

// The player as its input states see it: each question goes to the child that answers it, found
// again at every use so a child freed later is passed over.
class PlayerStates final : public StateParent {
public:
    explicit PlayerStates(GoPlayer& player) : player(player) {}

    bool MouseCaptured() override;
    bool ActionHeld(Action action, bool exact) override;
    bool ActionJustPressed(Action action, bool exact) override;
    bool Online() override;
    double CooldownLeft() override;
    void StartCooldown() override;
    bool RayIsColliding() override;
    gd::Vector3 RayCollisionPoint() override;
    gd::Vector3 RayColliderNormal() override;
    gd::Vector3 AimGlobalPosition() override;
    float PawnYaw() override;
    void ModelShoot(gd::Vector3 target) override;
    gd::Result<void> SendShoot(gd::Vector3 target) override;
    gd::Result<std::shared_ptr<pkg::tower::Tower>> BeltTower(std::int64_t slot) override;
    void SelectTower(std::int64_t slot) override;
    void PreviewEnable(std::shared_ptr<pkg::tower::Tower> tower) override;
    void PreviewDisable() override;
    bool PreviewSetPositions(float yaw, gd::Vector3 aim, gd::Vector3 normal) override;
    void PreviewTryPlace() override;
    void LogErr(std::string_view operation, const gd::Error& error) override;
    void LogError(std::string_view message, std::string_view name) override;

private:
    towers::place::GoTowerPlace* Preview();
    // The names of the actions, constant texts the engine interns once.
    static const gd::String::Name& Name(Action action);
    // The engine's input, looked up by name once.
    const gd::Input& Keys();

    GoPlayer& player;
    std::optional<gd::Input> keys;
};

class GoPlayer : public nodes::GoNode3D<GoPlayer> {
public:
    static constexpr std::string_view class_name = "GoPlayer";

    static gd::gdclass::ClassDescription describe();

    GoPlayer();

    // Name, group, RPC and the signal wiring, then the states, the camera's follow and the
    // synchronizer's authority; online a player without a usable id quits instead.
    void Ready();
    // While the pawn lives: sell, upgrade, the slot keys, then the current input state.
    void PhysicsProcess(double delta);
    // The level's end of the match, passed on to the game-over screen.
    void GameOver(bool win, std::shared_ptr<items::Items> prize);

    // The tower table changed: the HUD's belt, the pictures and the part scenes to preload.
    void TowersUpdated(const pkg::tower::TowersData& towers);
    // The tower store, or null without one.
    inventory::towers::GoInventoryTowers* TowerStore() const noexcept;
    // Acts on a tower under the aim ray; anything else there is ignored.
    void Sell();
    void Upgrade();

    const StateMachine& States() const noexcept { return stateAction; }

    GoPlayerPawn* Pawn = nullptr;
    GoPlayerCamera* Camera = nullptr;
    inventory::GoInventory* Inventory = nullptr;
    gd::MultiplayerSynchronizer MPSyncPlayer;
    gd::Timer FireCooldown;
    ui::hud::GoHUD* HUD = nullptr;
    PlayerUI UI;
    ids::PlayerID ID;
    ids::PeerID PeerID = 0;
    // The pawn's movement input of its latest frame, which the synchronizer sends so that the
    // other clients' replicas of this player run as it does.
    gd::Vector2 Motion;
    gd::Signal::Solo<std::string> SignalResourceToLoad;
    gd::Signal::Trio<ids::TowerID, gd::Transform3D, float> SignalPlace;

private:
    friend class PlayerStates;

    // The id check of the online path; false when the game must quit.
    bool AcceptID();
    // The consumers of the pawn's and camera's signals; false when Ready must stop.
    bool Wire();
    // A tower's filled slots announced as part scenes to preload, in head, holder, base order.
    void AnnounceParts(const pkg::tower::Tower& tower);
    void checkInputBuild();
    // The tower under the aim ray, or null.
    towers::tower::GoTower* AimedTower();

    struct Names {
        gd::KeptName sell{"tower_sell"};
        gd::KeptName upgrade{"tower_upgrade"};
        // Looked up by name once: the engine's input lives as long as the node does.
        gd::Input input = gd::Input::singleton();
    };

    logger::Logger log = logger::NewNodeLog("GoPlayer");
    // Ends with the player, so the pawn's view of `Motion` expires with it.
    std::shared_ptr<const bool> living = std::make_shared<const bool>(true);
    PlayerStates parent;
    StateMachine stateAction;
    std::optional<Names> names;
};

} // namespace pkg::scenes::players::player
