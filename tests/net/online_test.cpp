// The ENet client against the server core on an ephemeral loopback port: connection and ids,
// calls both ways with the engine's checks, ordered reliable traffic under loss, the hostile
// cases dropped with an error line, and no server at all.
#include "core/net.h"
#include "core/server.h"
#include "nodes/tree_fixture.h"

#include <chrono>

namespace {

namespace protocol = fakeserver::protocol;
using fakeengine::Variant;
using namespace std::chrono_literals;

Variant Config(std::int64_t mode) {
    protocol::Value dictionary;
    dictionary.type = protocol::Type::Dictionary;
    dictionary.entries = {
        {protocol::Value::from_string("rpc_mode"), protocol::Value::from_int(mode)},
        {protocol::Value::from_string("transfer_mode"), protocol::Value::from_int(2)},
        {protocol::Value::from_string("call_local"), protocol::Value::from_bool(false)},
        {protocol::Value::from_string("channel"), protocol::Value::from_int(2)},
    };
    Variant made{};
    fakeengine::from_wire(dictionary, made);
    return made;
}

class NetOnline : public TreeFixture {
protected:
    void SetUp() override {
        fakeengine::Options options;
        options.net_timeout_ms = 3000;
        Start(options);
    }
    void TearDown() override {
        if (server) {
            server->stop();
        }
        Stop();
        server.reset();
    }
    void Serve(fakeserver::ServerOptions options = {}) {
        server = std::make_unique<fakeserver::Server>(options);
        ASSERT_TRUE(server->start());
        ASSERT_GT(server->port(), 0);
    }
    // A client peer made the way the game makes it, installed as the tree's peer.
    fakeengine::PeerState* Connect(int port, std::int64_t expected = 0) {
        fakeengine::Network& network = *engine().network;
        Variant multiplayer = CallEngine(engine().scene->tree(), "SceneTree", "get_multiplayer");
        fakeengine::Object* peer =
            engine().construct(*engine().find_class("ENetMultiplayerPeer"), "net test");
        Variant address{};
        fakeengine::variant_set_text(address, U"127.0.0.1", "net test");
        Variant port_value{};
        fakeengine::variant_set_integer(port_value, port);
        Variant result =
            CallEngine(peer, "ENetMultiplayerPeer", "create_client", {address, port_value});
        EXPECT_EQ(result.as<std::int64_t>(), expected);
        network.set_peer(*network.multiplayer_state(fakeengine::variant_object(multiplayer)), peer);
        fakeengine::variant_destroy(multiplayer, "net test");
        return network.peer_state(peer);
    }
    void Configure(fakeengine::Object* node, std::u32string_view method, std::int64_t mode) {
        Variant name{};
        fakeengine::variant_set_name(name, method);
        Variant result = CallEngine(node, "Node", "rpc_config", {name, Config(mode)});
        fakeengine::variant_destroy(result, "net test");
    }
    std::vector<std::string> Errors() {
        std::vector<std::string> lines;
        for (const fakeengine::LogEntry& entry : session->log()) {
            if (entry.kind == "error") {
                lines.push_back(entry.description);
            }
        }
        return lines;
    }
    std::unique_ptr<fakeserver::Server> server;
};

TEST_F(NetOnline, ConnectsWithAnIdAndCallsBothWays) {
    Serve();
    fakeengine::Object* main = Add("Node3D", U"Main");
    Configure(main, U"hide", fakeengine::rpc_mode::authority);
    Configure(main, U"show", fakeengine::rpc_mode::any_peer);
    fakeengine::PeerState* peer = Connect(server->port());
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->status, fakeengine::connection::connecting);
    ASSERT_TRUE(session->frames_until(
        [&] { return peer->status == fakeengine::connection::connected; }, 5s));
    EXPECT_GE(peer->unique_id, 2);
    ASSERT_TRUE(session->frames_until([&] { return !server->ready_peers().empty(); }, 5s));
    EXPECT_EQ(server->ready_peers().front(), peer->unique_id);

    // The server calls "hide" by its id: names sorted, "hide" first.
    protocol::Message call;
    call.kind = protocol::Kind::Rpc;
    call.path = "Main";
    call.id = 0x8000;
    call.name = "hide";
    server->send(0, call);
    ASSERT_TRUE(session->frames_until(
        [&] {
            Variant visible = CallEngine(main, "Node3D", "is_visible");
            return !visible.as<bool>();
        },
        5s));
    ASSERT_FALSE(session->net_log().empty());
    EXPECT_EQ(session->net_log().back().direction, "receive");
    EXPECT_EQ(session->net_log().back().sender, 1);

    // The client's own call reaches the server with the id of its sorted list.
    Variant name{};
    fakeengine::variant_set_name(name, U"show");
    Variant sent = CallEngine(main, "Node", "rpc", {name});
    EXPECT_EQ(sent.as<std::int64_t>(), 0);
    ASSERT_TRUE(session->frames_until(
        [&] {
            for (const fakeserver::Received& received : server->received()) {
                if (received.message.kind == protocol::Kind::Rpc) {
                    return true;
                }
            }
            return false;
        },
        5s));
    const protocol::Message& got = server->received().back().message;
    EXPECT_EQ(got.name, "show");
    EXPECT_EQ(got.id, 0x8001);
    EXPECT_EQ(got.path, "Main");
    EXPECT_EQ(server->received().back().channel, 4) << "ENet channel 2 + k for user channel k";
    EXPECT_EQ(server->received().back().peer, peer->unique_id);
}

TEST_F(NetOnline, NoServerFailsTheConnection) {
    fakeengine::PeerState* peer = Connect(1); // nothing listens on port 1
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(session->frames_until(
        [&] { return peer->status == fakeengine::connection::disconnected; }, 10s));
}

TEST_F(NetOnline, UnmappedHostIsUnresolvable) {
    fakeengine::Object* peer =
        engine().construct(*engine().find_class("ENetMultiplayerPeer"), "net test");
    Variant address{};
    fakeengine::variant_set_text(address, U"game.example.org", "net test");
    Variant port{};
    fakeengine::variant_set_integer(port, 4269);
    Variant result = CallEngine(peer, "ENetMultiplayerPeer", "create_client", {address, port});
    EXPECT_EQ(result.as<std::int64_t>(), fakeengine::net_error::cant_resolve);
    fakeengine::object_unreference(peer, "net test");
}

TEST_F(NetOnline, ThousandReliableMessagesInOrderUnderLoss) {
    fakeserver::ServerOptions options;
    options.lossy = 0.2;
    options.seed = 7;
    Serve(options);
    fakeengine::PeerState* peer = Connect(server->port());
    ASSERT_TRUE(session->frames_until(
        [&] { return peer->status == fakeengine::connection::connected; }, 10s));
    fakeengine::Object* main = Add("Node3D", U"Main");
    Configure(main, U"set_name", fakeengine::rpc_mode::any_peer);
    for (int index = 0; index < 1000; ++index) {
        Variant name{};
        fakeengine::variant_set_name(name, U"set_name");
        Variant text{};
        fakeengine::variant_set_text(text, fakeengine::from_utf8("N" + std::to_string(index)),
                                     "net test");
        Variant result = CallEngine(main, "Node", "rpc", {name, text});
        ASSERT_EQ(result.as<std::int64_t>(), 0);
        if (index % 50 == 0) {
            session->frame();
        }
    }
    ASSERT_TRUE(session->frames_until([&] { return server->received().size() >= 1000; }, 30s));
    std::vector<fakeserver::Received> received = server->received();
    for (std::size_t index = 0; index < received.size(); ++index) {
        ASSERT_EQ(received[index].message.arguments.at(0).text, "N" + std::to_string(index));
    }
}

class NetHostile : public NetOnline, public ::testing::WithParamInterface<std::string> {};

TEST_P(NetHostile, GarbageIsDroppedWithAnErrorLine) {
    fakeserver::ServerOptions options;
    options.hostile = GetParam();
    Serve(options);
    fakeengine::Object* main = Add("Node3D", U"Main");
    Configure(main, U"hide", fakeengine::rpc_mode::authority);
    fakeengine::Object* spawner = Add("MultiplayerSpawner", U"Spawner", main);
    fakeengine::Object* enemy = Add("Node3D", U"Enemy", main);
    Add("MultiplayerSynchronizer", U"Sync", enemy);
    (void)spawner;
    const std::string before = session->tree_dump();
    fakeengine::PeerState* peer = Connect(server->port());
    ASSERT_TRUE(session->frames_until(
        [&] { return peer->status == fakeengine::connection::connected; }, 5s));
    ASSERT_TRUE(session->frames_until([&] { return !Errors().empty(); }, 5s)) << GetParam();
    session->frames(5);
    EXPECT_EQ(session->tree_dump(), before) << "nothing half-added";
    // No garbage reaches the authority-only method.
    Variant visible = CallEngine(main, "Node3D", "is_visible");
    EXPECT_TRUE(visible.as<bool>());
    session->clear_failures(); // a refused call is also reported by the strict engine
}

INSTANTIATE_TEST_SUITE_P(Cases, NetHostile, ::testing::ValuesIn(fakeserver::hostile_cases()),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
