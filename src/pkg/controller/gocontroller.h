// GoController, the root of the online scene: the connection to the game server, the login,
// the replicated players and level; and GoControllerUI, the holder of its screens.
#pragma once

#include "classdb/Control/Control.h"
#include "classdb/MultiplayerSpawner/MultiplayerSpawner.h"
#include "classdb/Node3D/Node3D.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/SceneMultiplayer/SceneMultiplayer.h"
#include "internal/base/result.h"
#include "pkg/controller/loader.h"
#include "pkg/data/data.h"
#include "pkg/ids/ids.h"
#include "pkg/inventory/grid/gopreviewparts.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/base.h"
#include "pkg/settings/gosettings.h"
#include "pkg/ui/auth/auth.h"
#include "pkg/ui/loading/loading.h"
#include "pkg/ui/menu/pause/gomenupause.h"
#include "variant/Callable/Callable.h"
#include "variant/Transform3D/Transform3D.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pkg::controller {

// The game server's host outside local play.
inline constexpr std::string_view kProductionHost = "game.towerclient.example";
inline constexpr std::int32_t kServerPort = 4269;

// The host the user arguments choose: "localhost" when one equals "local".
std::string ServerHost(std::span<const std::string> arguments);
// The token the arguments give in local play: the first argument containing "token=", without a
// leading "token="; empty when there is none, it is empty, or play is not local.
std::string ArgumentToken(std::span<const std::string> arguments);
// The login message as the server reads it.
std::string AuthJSON(const data::Auth& auth);

// Holds the online scene's screens; only its settings are used by the controller.
class GoControllerUI : public nodes::Paired<GoControllerUI, gd::Control> {
public:
    static constexpr std::string_view class_name = "GoControllerUI";
    static gd::gdclass::ClassDescription describe();

    // The controller itself uses only the settings; the pause menu and the part-picture renderer
    // work on their own once in the tree.
    ui::menu::pause::GoMenuPause* MenuPause = nullptr;
    settings::GoSettings* Settings = nullptr;
    inventory::grid::GoPreviewParts* PreviewParts = nullptr;
};

class GoController : public nodes::GoNode3D<GoController> {
public:
    static constexpr std::string_view class_name = "GoController";
    static gd::gdclass::ClassDescription describe();

    void Ready();
    void Notification(std::int64_t code, bool reversed) override;
    void Respawn();
    void LevelsChangeSend(const std::string& name, const std::string& preset);
    void PlayerInit(const std::string& token, const std::string& name, const std::string& playerID);
    void History(const std::vector<std::string>& lines);
    void GetHistory();
    void TowersPlace(const std::string& towerID, const gd::Transform3D& transform, float height);
    void UISettings();
    void UISettingsApplyMap();

    // The spawn functions of the two spawners.
    gd::Node SpawnPlayer(const std::vector<std::uint8_t>& bytes);
    gd::Node SpawnLevel(const std::vector<std::uint8_t>& bytes);

    ids::PeerID PeerID() const noexcept { return peerID; }

    gd::Node3D Levels;
    gd::Node3D Players;
    GoControllerUI* UI = nullptr;
    ui::auth::GoMenuAuth* Auth = nullptr;
    ui::loading::GoMenuLoading* Loading = nullptr;
    gd::MultiplayerSpawner MPSpawnPlayers;
    gd::MultiplayerSpawner MPSpawnLevels;
    GoLoader* Loader = nullptr;
    gd::PackedScene ScenePlayer;
    gd::PackedScene ScenePlayerNet;

private:
    settings::GoSettings* settingsScreen();
    void connect();
    std::string setupNetwork();
    void initRPC();
    void authenticate();
    void connected();
    void connectionFailed();
    void disconnected();
    // Sends an RPC to the server; false (after the log line and the quit) when it is refused.
    template <typename... Values>
    bool send(std::string_view method, std::string_view operation, bool withError,
              const Values&... values);

    // Connects a handler to a signal of the installed multiplayer, kept to be disconnected.
    void handleMultiplayer(std::string_view signal, const gd::Callable::Function& callable);
    void releaseMultiplayer();

    logger::Logger log = logger::NewNodeLog("GoController");
    ids::PeerID peerID = 0;
    bool connecting = false; // the network is set up once per controller
    // This client's own player while it lives: the server may despawn it and spawn it again.
    gd::Node localPlayer;
    // The tree keeps the multiplayer after the controller is gone: the handlers that call the
    // controller leave it with the controller.
    gd::SceneMultiplayer sceneMultiplayer;
    std::vector<std::pair<std::string_view, gd::Callable::Function>> multiplayerHandlers;
    std::vector<std::string> arguments;
};

} // namespace pkg::controller
