// The local player's movement input on its way to the other clients: its synchronizer sends the
// pawn's input with the body's transform, the game's server relays it to the others' replica of
// this player, and the replica runs with what arrives.
#include "core/server.h"
#include "core/timeline.h"
#include "game/game_server.h"
#include "game/paths.h"
#include "pkg/scenes/players/playerNet/playerNet.h"
#include "players/scene/game.h"

#include <chrono>
#include <memory>
#include <optional>

namespace players_test {
namespace {

using namespace std::chrono_literals;
using pkg::scenes::players::playerNet::GoPlayerNet;
namespace protocol = fakeserver::protocol;
namespace server = fakeserver::game;

constexpr std::int32_t kAlice = 100;
constexpr std::int32_t kBob = 200;
constexpr const char* kAliceToken = "ALICETOKENALICETOKENALICET";
constexpr const char* kBobToken = "BOBTOKENBOBTOKENBOBTOKENBO";
constexpr const char* kAliceID = "PLAYERALICE";

server::Json Accounts() {
    server::Json accounts = server::Json::array();
    for (const auto& [login, token] :
         {std::pair{"alice", kAliceToken}, std::pair{"bob", kBobToken}}) {
        const std::string name(login);
        accounts.push_back({{"login", name},
                            {"password", name + "-secret"},
                            {"token", token},
                            {"name", name},
                            {"player_id", name == "alice" ? kAliceID : "PLAYERBOB"},
                            {"resources", {{"credits", 10}, {"green", 0}}}});
    }
    return {{"accounts", accounts}};
}

// The game's server without a network, alice and bob signed in, what it sends bob kept.
class Relay {
public:
    Relay() : accounts([this] { return "NEW" + std::to_string(++made); }) {
        std::string error;
        EXPECT_TRUE(accounts.load(Accounts(), error)) << error;
        server::MatchConfig config;
        const server::Json match = {
            {"project", std::string(GD_SOURCE_DIR) + "/game"},
            {"levels",
             {{"level1",
               {{"build_max", 2},
                {"core_health", 30},
                {"bounds", 50},
                {"to_load", server::Json::array()},
                {"waves", server::Json::array()},
                {"prize", server::Json::object()}}}}},
            {"rules", {{"lobby_delay", 1000}, {"sync_every", 2}}},
            {"script", server::Json::array()},
        };
        EXPECT_TRUE(server::read_match(match, {}, config, error)) << error;
        // No tick passes here: one this long keeps the body's fall between two updates under
        // the server's speed limit.
        fakeserver::ServerOptions options;
        options.tick_ms = 60'000;
        game = std::make_unique<server::GameServer>(options, std::move(config), accounts, log);
        game->match().sink = [this](const server::Outgoing& outgoing) {
            if (outgoing.peer == kBob || outgoing.peer == 0) {
                toBob.push_back(outgoing.message);
            }
        };
        for (const auto& [peer, token] :
             {std::pair{kAlice, kAliceToken}, std::pair{kBob, kBobToken}}) {
            const std::string payload = server::Json{{"t", token}}.dump();
            EXPECT_TRUE(
                game->authenticate(peer, std::vector<std::uint8_t>(payload.begin(), payload.end()))
                    .accept)
                << peer;
            game->ready(peer);
        }
    }
    // Alice's synchronizer update as it reaches the server; gives the sync the server sent bob.
    std::optional<protocol::Message> FromAlice(protocol::Message sync) {
        toBob.clear();
        sync.path =
            server::player_path(kAliceID) + "/" + std::string(server::paths::player_synchronizer);
        sync.source = kAlice;
        sync.target = 1;
        fakeserver::Received received;
        received.peer = kAlice;
        received.channel = 2;
        received.reliable = false;
        received.message = std::move(sync);
        game->match().receive(received);
        for (const protocol::Message& message : toBob) {
            if (message.kind == protocol::Kind::Sync) {
                return message;
            }
        }
        return std::nullopt;
    }

    server::EventLog log{nullptr, true};

private:
    int made = 0;
    server::Accounts accounts;
    std::unique_ptr<server::GameServer> game;
    std::vector<protocol::Message> toBob;
};

class MotionRelay : public PlayerGame {
protected:
    void SetUp() override {
        PlayerGame::SetUp();
        wire = std::make_unique<fakeserver::Server>(fakeserver::ServerOptions{});
        ASSERT_TRUE(wire->start());
        peer = Connect(wire->port());
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(session->frames_until(
            [&] { return peer->status == fakeengine::connection::connected; }, 5s));
        pkg::api::SetOnline();
    }
    void TearDown() override {
        if (wire) {
            wire->stop();
        }
        PlayerGame::TearDown();
        wire.reset();
    }
    // A client peer made the way the game makes it, installed as the tree's peer.
    fakeengine::PeerState* Connect(int port) {
        fakeengine::Variant multiplayer =
            CallEngine(engine().scene->tree(), "SceneTree", "get_multiplayer");
        Object* api = fakeengine::variant_object(multiplayer);
        Object* made = engine().construct(*engine().find_class("ENetMultiplayerPeer"), "relay");
        fakeengine::Variant address = Text(U"127.0.0.1");
        fakeengine::Variant port_value{};
        fakeengine::variant_set_integer(port_value, port);
        fakeengine::Variant result =
            CallEngine(made, "ENetMultiplayerPeer", "create_client", {address, port_value});
        EXPECT_EQ(result.as<std::int64_t>(), 0);
        // The variant takes over the made object's first reference.
        fakeengine::Variant unused =
            CallEngine(api, "MultiplayerAPI", "set_multiplayer_peer", {ObjectOf(made)});
        (void)unused;
        fakeengine::variant_destroy(multiplayer, "relay");
        return engine().network->peer_state(made);
    }
    // The latest update the server received from the synchronizer at `path`.
    std::optional<protocol::Message> LastSync(const std::string& path) const {
        std::optional<protocol::Message> last;
        for (const fakeserver::Received& received : wire->received()) {
            if (received.message.kind == protocol::Kind::Sync && received.message.path == path) {
                last = received.message;
            }
        }
        return last;
    }
    static const protocol::Value* Property(const protocol::Message& sync, std::string_view path) {
        for (const auto& [property, value] : sync.state) {
            if (property == path) {
                return &value;
            }
        }
        return nullptr;
    }
    // The nodes of `path` below the root window, each a plain Node; gives the last.
    Object* Nodes(std::string_view path) {
        Object* parent = session->root();
        while (!path.empty()) {
            const std::size_t slash = path.find('/');
            const std::string name(path.substr(0, slash));
            parent = Add("Node", std::u32string(name.begin(), name.end()), parent);
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        }
        return parent;
    }

    std::unique_ptr<fakeserver::Server> wire;
    fakeengine::PeerState* peer = nullptr;
};

// Alice walks forward on her client; bob's replica of her gets the same input through the
// server, so it runs forward too, and stops when she does.
TEST_F(MotionRelay, TheReplicaRunsWithTheInputTheServerRelays) {
    Object* local = Instance<GoPlayer>(
        kPlayerScene,
        [&](GoPlayer& value) {
            value.ID = kAliceID;
            value.PeerID = peer->unique_id;
        },
        Nodes("Client"));
    ASSERT_NE(local, nullptr);
    GoPlayer& alice = ValueOf<GoPlayer>(local);
    ASSERT_NE(alice.Pawn, nullptr);
    ASSERT_NE(alice.Pawn->Model, nullptr);
    // Online the character comes with the settings' answer.
    alice.Pawn->Model->SetPlayerModel("tamsel/player_tamsel.tscn");
    const std::string from = std::string("Client/") + kAliceID + "/MPSyncPlayer";

    Relay relay;
    const std::string replicaPath = server::player_path(kAliceID);
    Object* replica = Instance<GoPlayerNet>(
        "res://scenes/player/player_net.tscn", [](GoPlayerNet& value) { value.ID = kAliceID; },
        Nodes(std::string_view(replicaPath).substr(0, replicaPath.rfind('/'))));
    ASSERT_NE(replica, nullptr);
    GoPlayerNet& seen = ValueOf<GoPlayerNet>(replica);

    struct Step {
        bool forward;
        gd::Vector2 motion;
    };
    for (const Step step : {Step{true, {0, -1}}, Step{false, {0, 0}}}) {
        session->play(fakeengine::Timeline().action(U"move_forward", step.forward));
        auto sent = [&] {
            const std::optional<protocol::Message> sync = LastSync(from);
            const protocol::Value* motion = sync ? Property(*sync, ".:motion") : nullptr;
            return motion != nullptr &&
                   motion->reals == std::vector<double>{step.motion.X, step.motion.Y};
        };
        ASSERT_TRUE(session->frames_until(sent, 5s))
            << "forward " << step.forward << ": no update carried the input";
        EXPECT_EQ(alice.Pawn->Motion, step.motion);
        EXPECT_EQ(alice.Motion, step.motion);

        const std::optional<protocol::Message> relayed = relay.FromAlice(*LastSync(from));
        ASSERT_TRUE(relayed.has_value()) << testing::PrintToString(relay.log.lines());
        EXPECT_EQ(relayed->path, replicaPath + "/MPSync");
        ASSERT_NE(Property(*relayed, ".:motion"), nullptr);
        ASSERT_NE(Property(*relayed, "Pawn:position"), nullptr);
        wire->send(0, *relayed);
        ASSERT_TRUE(session->frames_until([&] { return seen.Motion == step.motion; }, 5s))
            << "forward " << step.forward;
        session->frame(); // the replica's step after the update
        EXPECT_EQ(seen.AnimMotion(), step.motion);
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

} // namespace
} // namespace players_test
