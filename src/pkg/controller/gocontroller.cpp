// GoController's registration, the connection and login, the spawn functions of players and
// levels, and the RPCs it sends and receives; GoControllerUI's registration.
#include "pkg/controller/gocontroller.h"

#include "classdb/ENetMultiplayerPeer/ENetMultiplayerPeer.h"
#include "classdb/Input/Input.h"
#include "classdb/MultiplayerAPI/MultiplayerAPI.h"
#include "classdb/OS/OS.h"
#include "classdb/RenderingServer/RenderingServer.h"
#include "classdb/Resource/extra.h"
#include "classdb/SceneMultiplayer/SceneMultiplayer.h"
#include "internal/base/abort.h"
#include "internal/json/json.h"
#include "pkg/api/api.h"
#include "pkg/level/level.h"
#include "pkg/nodes/callable.h"
#include "pkg/nodes/nodes.h"
#include "pkg/rpc/rpc.h"
#include "pkg/scenes/towers/engine.h"
#include "variant/Callable/native.h"
#include "variant/String/search.h"
#include "variant/owned.h"

#include <algorithm>
#include <array>
#include <bit>

namespace pkg::controller {

namespace {

// Runs the client's side of an online match, from login to spawned players and levels. Ready()
// checks the player scenes, installs the spawn functions and then connects, at once with a stored
// token or after the login form is sent. setupNetwork() builds the peer and multiplayer object;
// their signals drive authenticate(), connected(), connectionFailed() and disconnected().
// connected() stores the peer id by which SpawnPlayer() tells the local player from remote ones.
// Outgoing calls share send(), which quits the game on failure. Multiplayer handlers capture the
// controller, so they are disconnected when it leaves the tree.
constexpr std::string_view kTokenPrefix = "token=";
constexpr std::int64_t kMouseVisible = 0;
constexpr std::string_view kMainMenu = "res://main.tscn";

// The whole argument has to equal "local"; "--local" or "localhost" does not count.
bool Local(std::span<const std::string> arguments) {
    return std::find(arguments.begin(), arguments.end(), "local") != arguments.end();
}

// The engine hands over just the arguments after the "--" separator, so starting with "-- local
// token=abc" gives {"local", "token=abc"}.
std::vector<std::string> UserArguments() {
    const gd::Packed::Strings given = gd::OS::singleton().get_cmdline_user_args();
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(given.Len()));
    for (std::int64_t index = 0; index < given.Len(); ++index) {
        arguments.push_back(given.Index(index).String());
    }
    return arguments;
}

void SetMouse(std::int64_t mode) {
    gd::Input::singleton().set_mouse_mode(static_cast<gd::enums::Input::MouseMode>(mode));
}

// For a node that was instantiated but not handed to the spawner: it has no parent to free it and
// nodes are not reference counted, so it would leak.
void FreeLoose(const gd::Node& node) {
    node.Free();
}

// Sets a game class's exported member through the engine, by its engine name.
template <typename T>
void SetByName(const gd::Node& node, std::string_view member, const T& value) {
    // The engine knows the member by its snake-case name, such as peer_id for PeerID. Going by
    // name lets one call serve both GoPlayer and GoPlayerNet without casting to either.
    const gd::String::Name name(gd::String::ToSnakeCase(member));
    node.set(name, gd::Any::New(value));
}

// Connects an engine signal of `object` to a callable; the engine's error, if any.
gd::Result<void> Connect(const gd::Object& object, const gd::String::Name& signal,
                         const gd::Callable::Function& callable) {
    return object.connect(signal, callable, 0);
}

// GD_TRY returns the first error to the caller. An empty PlayerID is allowed, but one that is
// present has to pass the id check before the record is used.
gd::Result<data::PlayerInit> ReadPlayer(std::span<const std::uint8_t> bytes) {
    data::PlayerInit record;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    GD_TRY(gd::json::Read(text, record));
    if (!record.PlayerID.empty()) {
        GD_TRY(ids::ValidateID(record.PlayerID));
    }
    return record;
}

// Checks only that the JSON can be read; SpawnLevel() checks the level's name before building a
// path from it.
gd::Result<data::LevelSpawnData> ReadLevel(std::span<const std::uint8_t> bytes) {
    data::LevelSpawnData record;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    GD_TRY(gd::json::Read(text, record));
    return record;
}

} // namespace

std::string ServerHost(std::span<const std::string> arguments) {
    return Local(arguments) ? "localhost" : std::string(kProductionHost);
}

// A token counts only in local mode: {"local", "token=abc"} gives "abc", while {"token=abc"} alone
// gives an empty string. The first argument that contains the prefix decides.
std::string ArgumentToken(std::span<const std::string> arguments) {
    if (!Local(arguments)) {
        return {};
    }
    for (const std::string& argument : arguments) {
        if (argument.find(kTokenPrefix) == std::string::npos) {
            continue;
        }
        std::string_view token = argument;
        if (token.starts_with(kTokenPrefix)) {
            token.remove_prefix(kTokenPrefix.size());
        }
        return std::string(token);
    }
    return {};
}

// A record that cannot be written gives an empty string and the error is dropped; authenticate()
// writes its record itself and logs the error.
std::string AuthJSON(const data::Auth& auth) {
    gd::Result<std::string> written = gd::json::Write(auth);
    return written ? std::move(written).value() : std::string{};
}

gd::gdclass::ClassDescription GoControllerUI::describe() {
    gd::gdclass::Describe<GoControllerUI> describe("GoControllerUI", "Control");
    return describe.Child("MenuPause", &GoControllerUI::MenuPause)
        .Child("Settings", &GoControllerUI::Settings)
        .Child("PreviewParts", &GoControllerUI::PreviewParts)
        .Done();
}

gd::gdclass::ClassDescription GoController::describe() {
    auto describe = DescribeNode("GoController");
    describe.Child("Levels", &GoController::Levels)
        .Child("Players", &GoController::Players)
        .Child("UI", &GoController::UI)
        .Child("Auth", &GoController::Auth)
        .Child("Loading", &GoController::Loading)
        .Child("MPSpawnPlayers", &GoController::MPSpawnPlayers)
        .Child("MPSpawnLevels", &GoController::MPSpawnLevels)
        .Child("Loader", &GoController::Loader)
        .Property("ScenePlayer", &GoController::ScenePlayer)
        .Property("ScenePlayerNet", &GoController::ScenePlayerNet)
        .Keep(&GoController::sceneMultiplayer);
    // Ready goes through a free helper that takes the description, which is why the chain is split
    // around a named variable.
    nodes::VirtualMethod(describe, "Ready", &GoController::Ready);
    return describe.Method("GetHistory", &GoController::GetHistory)
        .Method("History", &GoController::History)
        .Method("LevelsChangeSend", &GoController::LevelsChangeSend)
        .Method("PlayerInit", &GoController::PlayerInit)
        .Method("Respawn", &GoController::Respawn)
        .Method("TowersPlace", &GoController::TowersPlace)
        .Method("UISettings", &GoController::UISettings)
        .Method("UISettingsApplyMap", &GoController::UISettingsApplyMap)
        .Done();
}

// Null when the interface is missing or has no settings child, so callers test the pointer before
// using it.
settings::GoSettings* GoController::settingsScreen() {
    return UI != nullptr ? UI->Settings : nullptr;
}

// The order matters: scenes are checked and spawn functions installed before connect() can run, so
// that spawn data from the server finds them ready. Several exits return early, and nothing after
// them may be assumed to have run.
void GoController::Ready() {
    AddToGroup(groups::GoGroup("controller"));
    gd::RenderingServer::singleton().set_default_clear_color(gd::Color{0, 0, 0, 1});
    if (ScenePlayer.is_null() || !ScenePlayer.can_instantiate()) {
        log.Err("initPlayers", std::string_view("NO ScenePlayer"));
        Exit();
        return;
    }
    if (ScenePlayerNet.is_null() || !ScenePlayerNet.can_instantiate()) {
        log.Err("initPlayers", std::string_view("NO ScenePlayerNet"));
        Exit();
        return;
    }
    // A missing spawner is skipped without an error. The callables capture the controller, so they
    // must not be called after it is gone.
    const auto install = [](const gd::MultiplayerSpawner& spawner, auto function,
                            std::string name) {
        if (spawner.is_null()) {
            return;
        }
        spawner.set_spawn_function(gd::Callable::Checked(std::move(function), std::move(name)));
    };
    install(
        MPSpawnPlayers, [this](std::vector<std::uint8_t> bytes) { return SpawnPlayer(bytes); },
        "GoController.spawnPlayer");
    install(
        MPSpawnLevels, [this](std::vector<std::uint8_t> bytes) { return SpawnLevel(bytes); },
        "GoController.spawnLevel");
    if (!MPSpawnLevels.is_null()) {
        (void)Connect(MPSpawnLevels, "spawned",
                      nodes::MakeCallable(
                          [this] {
                              // By this signal the level is already in the tree, so the settings
                              // can reach its terrain before the loading screen is taken away.
                              UISettingsApplyMap();
                              if (Loading != nullptr) {
                                  Loading->Super().hide();
                              }
                          },
                          "GoController.spawned"));
        (void)Connect(MPSpawnLevels, "despawned",
                      nodes::MakeCallable(
                          [this] {
                              // Covers the gap between levels: the screen stays up until the next
                              // "spawned" hides it.
                              if (Loading != nullptr) {
                                  Loading->Super().show();
                              }
                          },
                          "GoController.despawned"));
    }
    // Read before any path to connect(), since the host choice and the command-line token both
    // come from this list.
    arguments = UserArguments();
    settings::GoSettings* screen = settingsScreen();
    // A stored token skips the login form; PlayerInit() is what stores it after the server has
    // accepted a player.
    if (screen != nullptr && !screen->Settings.Auth.Token.empty()) {
        connect();
        return;
    }
    if (Auth == nullptr) {
        log.Err("Auth.SignalSend.Attach", std::string_view("no login form"));
        Exit();
        return;
    }
    // Attached before the form is shown, so sending it cannot go unheard. An error here ends the
    // game, as there would be no other way to connect.
    const gd::ErrorCode::Code attached =
        Auth->SignalSend.Attach(gd::Callable::New(std::function<void()>([this] { connect(); })));
    if (attached != gd::ErrorCode::Code::Ok) {
        log.Err("Auth.SignalSend.Attach", gd::ErrorCode::Check(attached).error());
        Exit();
        return;
    }
    Auth->Super().show();
}

// The flag is raised before the network is set up, so a second press on the login form only logs a
// warning and does not build a second peer.
void GoController::connect() {
    if (connecting) {
        log.Warn("already connecting");
        return;
    }
    connecting = true;
    const std::string host = setupNetwork();
    if (Auth != nullptr) {
        Auth->Super().hide();
    }
    log.Info("Connecting", {{"srvURL", host}});
}

// Builds the peer, wraps it in a multiplayer object, connects the handlers and only then gives it
// to the tree. The host is returned for the caller's log line.
std::string GoController::setupNetwork() {
    const std::string host = ServerHost(arguments);
    const gd::ENetMultiplayerPeer peer = gd::Object::Make<gd::ENetMultiplayerPeer>();
    // A peer that could not be made is turned into an ordinary error, so the single test below
    // covers both failures.
    const gd::Result<void> created = peer.is_null()
                                         ? gd::ErrorCode::Check(gd::ErrorCode::Code::Failed)
                                         : peer.create_client(host, kServerPort);
    if (!created) {
        log.Err("peer.CreateClient", created.error());
        Exit();
        return host;
    }
    // Peer 1 is the server in the engine's multiplayer, so packets go there and not to other
    // players.
    peer.set_target_peer(1);
    const gd::SceneMultiplayer multiplayer = gd::Object::Make<gd::SceneMultiplayer>();
    if (multiplayer.is_null()) {
        log.Error("not SceneMultiplayer");
        Exit();
        return host;
    }
    multiplayer.set_server_relay_enabled(false);
    multiplayer.set_multiplayer_peer(peer);
    // Stored before the handlers are connected, because handleMultiplayer() works on this field.
    sceneMultiplayer = multiplayer;
    handleMultiplayer("connected_to_server",
                      nodes::MakeCallable([this] { connected(); }, "GoController.connected"));
    handleMultiplayer("connection_failed",
                      nodes::MakeCallable([this] { connectionFailed(); }, "GoController.failed"));
    handleMultiplayer("server_disconnected",
                      nodes::MakeCallable([this] { disconnected(); }, "GoController.disconnected"));
    // The engine calls it with the peer and its data; the client expects none.
    gd::Callable::Function callback = nodes::MakeCallable([] {}, "GoController.authCallback");
    // A valid callback is what makes the engine run its authentication phase: without one
    // "peer_authenticating" is not emitted and authenticate() would not run.
    multiplayer.set_auth_callback(callback);
    handleMultiplayer("peer_authenticating",
                      nodes::MakeCallable([this] { authenticate(); }, "GoController.authenticate"));
    // The empty path makes this the multiplayer object of the whole tree, which polls it from then
    // on. The handlers are connected by now, so no event is missed.
    Tree().set_multiplayer(multiplayer, "");
    initRPC();
    return host;
}

void GoController::handleMultiplayer(std::string_view signal,
                                     const gd::Callable::Function& callable) {
    // Only connections that succeeded are remembered, so releaseMultiplayer() disconnects exactly
    // those.
    if (Connect(sceneMultiplayer, signal, callable)) {
        multiplayerHandlers.emplace_back(signal, callable);
    }
}

void GoController::Notification(std::int64_t code, bool /*reversed*/) {
    if (code == gd::Node::NOTIFICATION_EXIT_TREE) {
        releaseMultiplayer();
    }
}

// Disconnects first, while the object is still held, then drops the callables and the reference. A
// second call finds a null object and does nothing.
void GoController::releaseMultiplayer() {
    if (!sceneMultiplayer.is_null()) {
        for (auto& [signal, callable] : multiplayerHandlers) {
            sceneMultiplayer.disconnect(signal, callable);
        }
    }
    multiplayerHandlers.clear();
    sceneMultiplayer = gd::SceneMultiplayer{};
}

// The names must match those passed to send() letter for letter. player_init is the one the client
// does not send, and it has its own configuration.
void GoController::initRPC() {
    RPCConfig("respawn", rpc::ConfigClient);
    RPCConfig("levels_change", rpc::ConfigClient);
    RPCConfig("towers_place", rpc::ConfigClient);
    RPCConfig("history", rpc::ConfigClient);
    RPCConfig("player_init", rpc::Config);
}

// Runs when the server connection enters its authentication phase. It fills in the token, sends
// the login record as JSON bytes and then completes this side; a failure at any step quits.
void GoController::authenticate() {
    log.Info("Authenticating");
    if (Auth == nullptr) {
        log.Error("no login form");
        Exit();
        return;
    }
    // This is a reference, so the token and sign-up flag set below change the record the form
    // hands out, not a copy.
    data::Auth& auth = Auth->GetData();
    settings::GoSettings* screen = settingsScreen();
    auth.Token = screen != nullptr ? screen->AuthGetToken() : std::string{};
    // A command-line token wins over the stored one. Sign-up is turned off with it, since a token
    // belongs to an existing account.
    if (const std::string token = ArgumentToken(arguments); !token.empty()) {
        auth.Token = token;
        auth.IsSignUp = false;
    }
    gd::Result<std::string> written = gd::json::Write(auth);
    if (!written) {
        log.Err("json.Marshal", written.error());
        Exit();
        return;
    }
    // The tree returns the general multiplayer type, but authentication exists only on
    // SceneMultiplayer; the cast gives null for anything else.
    const gd::SceneMultiplayer multiplayer =
        gd::Object::Cast<gd::SceneMultiplayer>(Tree().get_multiplayer(""));
    if (multiplayer.is_null()) {
        log.Error("not SceneMultiplayer");
        Exit();
        return;
    }
    const std::string& text = written.value();
    const gd::Result<void> sent = multiplayer.send_auth(
        1, gd::Packed::BytesFrom(std::vector<std::uint8_t>(text.begin(), text.end())));
    if (!sent) {
        log.Err("SendAuth", sent.error());
        Exit();
        return;
    }
    // Must follow send_auth(): once this side is complete, no more authentication data can be sent
    // to the peer.
    const gd::Result<void> completed = multiplayer.complete_auth(1);
    if (!completed) {
        log.Err("CompleteAuth", completed.error());
        Exit();
    }
}

void GoController::connected() {
    api::SetOnline();
    const gd::MultiplayerAPI multiplayer = Tree().get_multiplayer("");
    // SpawnPlayer() compares this id with the record's; zero stands for not known.
    peerID = multiplayer.is_null() ? 0 : multiplayer.get_unique_id();
    log.Info("Connected");
}

// A connection that was not made ends the game, while one lost later goes back to the main menu
// through disconnected().
void GoController::connectionFailed() {
    api::SetOffline();
    SetMouse(kMouseVisible);
    log.Error("Server Connection Failed");
    Exit();
}

void GoController::disconnected() {
    api::SetOffline();
    log.Info("Disconnected");
    SetMouse(kMouseVisible);
    const gd::Result<void> changed = Tree().change_scene_to_file(kMainMenu);
    if (!changed) {
        log.Err("ChangeSceneToFile", changed.error());
        Exit();
    }
}

// Sends one RPC with any number of values and returns whether it was sent. On failure withError
// decides whether the engine's error is logged or only the operation's name, and the game exits
// either way.
template <typename... Values>
bool GoController::send(std::string_view method, std::string_view operation, bool withError,
                        const Values&... values) {
    const gd::Result<void> sent = Super().rpc(method, values...);
    if (sent) {
        return true;
    }
    if (withError) {
        log.Err(operation, sent.error());
    } else {
        log.Error(operation);
    }
    Exit();
    return false;
}

void GoController::Respawn() {
    send("respawn", "RPC Respawn", true);
}

void GoController::LevelsChangeSend(const std::string& name, const std::string& preset) {
    send("levels_change", "RPC LevelsChange", false, name, preset);
}

void GoController::GetHistory() {
    send("history", "RPC History", false);
}

void GoController::TowersPlace(const std::string& towerID, const gd::Transform3D& transform,
                               float height) {
    // The height is widened to double, the width of an engine float, and the transform goes
    // wrapped as a dynamic value.
    send("towers_place", "RPC", false, towerID, gd::Any::New(transform),
         static_cast<double>(height));
}

void GoController::PlayerInit(const std::string& token, const std::string& name,
                              const std::string& playerID) {
    settings::GoSettings* screen = settingsScreen();
    if (screen == nullptr) {
        log.Error("player_init: no settings");
        return;
    }
    // These values come from the server. Storing the token here is what lets the next Ready()
    // connect without the login form.
    screen->Settings.Auth.Token = token;
    screen->Settings.Auth.Name = name;
    screen->Settings.Auth.PlayerID = playerID;
    screen->Save();
    screen->Flush();
}

void GoController::History(const std::vector<std::string>& lines) {
    CallGroup(groups::GoGroup("history"), "data", lines);
}

void GoController::UISettings() {
    if (settings::GoSettings* screen = settingsScreen(); screen != nullptr) {
        screen->Super().show();
    }
}

// Runs after a level has spawned and can also be called by name. Without a level holder or
// settings screen there is nothing to apply, so it returns quietly.
void GoController::UISettingsApplyMap() {
    settings::GoSettings* screen = settingsScreen();
    if (Levels.is_null() || screen == nullptr) {
        return;
    }
    // Internal children are left out of both the count and the lookup; the two flags have to agree
    // or the indexes would name different nodes.
    const std::int32_t count = Levels.get_child_count(false);
    for (std::int32_t index = 0; index < count; ++index) {
        const gd::Node child = Levels.get_child(index, false);
        // A child of another class is logged and passed over, so the levels after it still get
        // their settings.
        auto [level, matched] = gd::Object::As<level::GoLevel*>(child);
        if (!matched || level == nullptr) {
            log.Error("lvl not GoLevel");
            continue;
        }
        screen->ApplyOnMap(level->Terrain, level->Terrain.WorldEnvironment);
    }
}

// Called by the spawner with the server's JSON, and returns a node that the spawner itself adds to
// the tree. An empty node means nothing is spawned; unreadable data only gives that, while a wrong
// scene also quits.
gd::Node GoController::SpawnPlayer(const std::vector<std::uint8_t>& bytes) {
    gd::Result<data::PlayerInit> read = ReadPlayer(bytes);
    if (!read) {
        log.Err("json.Unmarshal", read.error());
        return {};
    }
    const data::PlayerInit& record = read.value();
    // With peerID 7, a record for peer 7 gives the local GoPlayer and one for peer 9 a
    // GoPlayerNet. The zero test keeps a record without a peer id from passing as local before
    // connected() has run.
    const bool own = record.PeerID == peerID && peerID != 0;
    if (own && !localPlayer.is_null()) {
        log.Error("second local player", {{"id", record.PlayerID}});
        return {};
    }
    const gd::PackedScene& scene = own ? ScenePlayer : ScenePlayerNet;
    const gd::Node player =
        scene.is_null() ? gd::Node{}
                        : scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    const std::string_view wanted = own ? "GoPlayer" : "GoPlayerNet";
    // The class is checked before members are set by name, because the engine ignores a name the
    // node does not have and the mistake would go unseen.
    if (player.is_null() || !player.IsClass(wanted)) {
        log.Error(own ? "playerInstance is not a GoPlayer" : "playerInstance is not a GoPlayerNet");
        if (!player.is_null()) {
            FreeLoose(player);
        }
        Exit();
        return {};
    }
    // Set before the node is returned, so both ids are in place when it enters the tree.
    SetByName(player, "ID", record.PlayerID);
    SetByName(player, "PeerID", record.PeerID);
    if (!own) {
        return player;
    }
    const gd::Result<void> toLoad = Connect(player, "signal_resource_to_load",
                                            nodes::MakeTextCallable(
                                                [this](const std::string& path) {
                                                    if (Loader != nullptr) {
                                                        Loader->QueueAdd(path);
                                                    }
                                                },
                                                "GoController.queueAdd"));
    // The signal carries the height as a double, as engine floats are; it is narrowed to float
    // here and widened again when sent.
    gd::Callable::Function place = gd::Callable::Checked(
        [this](std::string towerID, gd::Transform3D transform, double height) {
            TowersPlace(towerID, transform, static_cast<float>(height));
        },
        "GoController.towersPlace");
    const gd::Result<void> placed =
        Connect(player, "signal_place", std::move(place));
    // Both results are tested together, so a player with just one working signal is freed and not
    // spawned.
    if (!toLoad || !placed) {
        log.Error("Signal.Attach");
        FreeLoose(player);
        Exit();
        return {};
    }
    // Stored only once everything has succeeded, so a failed attempt leaves no reference to a
    // freed node that would block the next one.
    localPlayer = player;
    return player;
}

// Unlike SpawnPlayer(), a failure here does not quit: it is logged and an empty node is returned.
gd::Node GoController::SpawnLevel(const std::vector<std::uint8_t>& bytes) {
    gd::Result<data::LevelSpawnData> read = ReadLevel(bytes);
    if (!read) {
        log.Err("json.Unmarshal", read.error());
        return {};
    }
    const data::LevelSpawnData& record = read.value();
    // The name becomes part of a path: only an id is accepted.
    if (gd::Result<void> valid = ids::ValidateID(record.Name); !valid) {
        log.Err("level name", valid.error());
        return {};
    }
    const std::string path = "res://levels/" + record.Name + ".tscn";
    gd::PackedScene scene;
    try {
        // Loading can abort by exception; catching it here turns a missing scene into an empty
        // node and keeps the exception from passing into the engine's call.
        scene = gd::classdb::Resource::Load<gd::PackedScene>(path);
    } catch (const gd::Abort& abort) {
        log.Err("level scene", std::string_view(abort.what()));
        return {};
    }
    if (scene.is_null() || !scene.can_instantiate()) {
        log.Error("level scene not loaded", {{"name", record.Name}});
        return {};
    }
    const gd::Node level =
        scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    // Queued after the level was instantiated, so a level refused above leaves nothing in the
    // preloader. Without a loader the list is skipped and the level is still returned.
    if (Loader != nullptr) {
        for (const std::string& toLoad : record.ToLoad) {
            Loader->QueueAdd(toLoad);
        }
    }
    return level;
}

} // namespace pkg::controller
