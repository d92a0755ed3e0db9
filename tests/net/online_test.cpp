// The ENet client against the server core on an ephemeral loopback port: connection and ids,
// calls both ways with the engine's checks, ordered reliable traffic under loss, the hostile
// cases dropped with an error line, and no server at all.
#include "core/enet_library.h"
#include "core/net.h"
#include "core/server.h"
#include "core/signals.h"
#include "nodes/tree_fixture.h"
#include "support/object_calls.h"

#include <chrono>
#include <csignal>
#include <enet/enet.h>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace online_cases {
namespace {

namespace protocol = fakeserver::protocol;
using fakeengine::Variant;
using object_calls::Path;
using namespace std::chrono_literals;

Variant Config(std::int64_t mode, bool call_local = false) {
    protocol::Value dictionary;
    dictionary.type = protocol::Type::Dictionary;
    dictionary.entries = {
        {protocol::Value::from_string("rpc_mode"), protocol::Value::from_int(mode)},
        {protocol::Value::from_string("transfer_mode"), protocol::Value::from_int(2)},
        {protocol::Value::from_string("call_local"), protocol::Value::from_bool(call_local)},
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
        fakeengine::Object* api = fakeengine::variant_object(multiplayer);
        fakeengine::Object* peer =
            engine().construct(*engine().find_class("ENetMultiplayerPeer"), "net test");
        Variant address{};
        fakeengine::variant_set_text(address, U"127.0.0.1", "net test");
        Variant port_value{};
        fakeengine::variant_set_integer(port_value, port);
        Variant result =
            CallEngine(peer, "ENetMultiplayerPeer", "create_client", {address, port_value});
        EXPECT_EQ(result.as<std::int64_t>(), expected);
        Variant peer_value{};
        fakeengine::variant_set_object(peer_value, peer);
        // The variant takes over the made object's first reference.
        Variant unused = CallEngine(api, "MultiplayerAPI", "set_multiplayer_peer", {peer_value});
        (void)unused;
        fakeengine::variant_destroy(multiplayer, "net test");
        return network.peer_state(peer);
    }
    fakeengine::Object* Multiplayer() {
        Variant multiplayer = CallEngine(engine().scene->tree(), "SceneTree", "get_multiplayer");
        fakeengine::Object* api = fakeengine::variant_object(multiplayer);
        fakeengine::variant_destroy(multiplayer, "net test"); // the tree keeps it
        return api;
    }
    void Configure(fakeengine::Object* node, std::u32string_view method, std::int64_t mode,
                   bool call_local = false) {
        Variant name{};
        fakeengine::variant_set_name(name, method);
        Variant result = CallEngine(node, "Node", "rpc_config", {name, Config(mode, call_local)});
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
    // While connected the leak report would name the open host and its server peer.
    EXPECT_EQ(engine().network->leaks().size(), 2u);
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
    // The server hands out a copy of its record: keep the last entry, not a reference into it.
    const fakeserver::Received last = server->received().back();
    const protocol::Message& got = last.message;
    EXPECT_EQ(got.name, "show");
    EXPECT_EQ(got.id, 0x8001);
    EXPECT_EQ(got.path, "Main");
    EXPECT_EQ(last.channel, 4) << "ENet channel 2 + k for user channel k";
    EXPECT_EQ(last.peer, peer->unique_id);
}

// The authentication callback of these tests: counts its calls and keeps the payload; it can
// refuse its arguments as a callback taking one argument would.
struct AuthRecorder {
    int calls = 0;
    std::vector<std::uint8_t> payload;
    bool refuse = false;
};

void RecordAuth(void* userdata, const void* const* arguments, std::int64_t count, void* /*result*/,
                void* error) {
    auto* recorder = static_cast<AuthRecorder*>(userdata);
    auto* call_error = static_cast<gd::gdextension::CallError*>(error);
    if (recorder->refuse || count != 2) {
        call_error->type = gd::gdextension::call_error::too_many_arguments;
        call_error->expected = 1;
        return;
    }
    protocol::Value bytes;
    fakeengine::to_wire(*static_cast<const Variant*>(arguments[1]), bytes);
    recorder->payload = bytes.bytes;
    ++recorder->calls;
}

class NetAuth : public NetOnline {
protected:
    void UseAuth(AuthRecorder& recorder, double timeout = 3.0) {
        fakeengine::CustomCallableRecord record{};
        record.userdata = &recorder;
        record.call = &RecordAuth;
        auto shared = std::make_shared<fakeengine::CallableShared>();
        shared->custom = true;
        shared->record = record;
        fakeengine::TwoWords words;
        words.first =
            engine().values.make<fakeengine::CallableValue>("net test", std::move(shared));
        Variant callable{};
        fakeengine::variant_from_native(callable, fakeengine::CallableType, &words, "net test");
        fakeengine::native_destroy(fakeengine::CallableType, &words, "net test");
        Variant unused =
            CallEngine(Multiplayer(), "SceneMultiplayer", "set_auth_callback", {callable});
        EXPECT_EQ(unused.type, fakeengine::Nil);
        Variant seconds{};
        fakeengine::variant_set_real(seconds, timeout);
        Variant unused_timeout =
            CallEngine(Multiplayer(), "SceneMultiplayer", "set_auth_timeout", {seconds});
        EXPECT_EQ(unused_timeout.type, fakeengine::Nil);
    }
    // The game's side of the exchange: its login payload, then its completion.
    void Answer() {
        Variant id{};
        fakeengine::variant_set_integer(id, 1);
        Variant bytes{};
        fakeengine::from_wire(protocol::Value::from_bytes({'l', 'o', 'g', 'i', 'n'}), bytes);
        Variant sent = CallEngine(Multiplayer(), "SceneMultiplayer", "send_auth", {id, bytes});
        EXPECT_EQ(sent.as<std::int64_t>(), 0);
        Variant again{};
        fakeengine::variant_set_integer(again, 1);
        Variant completed = CallEngine(Multiplayer(), "SceneMultiplayer", "complete_auth", {again});
        EXPECT_EQ(completed.as<std::int64_t>(), 0);
    }
    bool SignalsAre(const std::vector<std::string>& expected) {
        return session->frames_until([&] { return session->net_signals() == expected; }, 8s);
    }
};

TEST_F(NetAuth, AcceptedCompletesBothSides) {
    fakeserver::ServerOptions options;
    options.auth = fakeserver::AuthScript::accept;
    options.auth_payload = {'h', 'i'};
    Serve(options);
    AuthRecorder recorder;
    UseAuth(recorder);
    fakeengine::PeerState* peer = Connect(server->port());
    ASSERT_TRUE(session->frames_until([&] { return recorder.calls == 1; }, 5s));
    EXPECT_EQ(recorder.payload, (std::vector<std::uint8_t>{'h', 'i'}));
    EXPECT_EQ(session->net_signals(), std::vector<std::string>{"peer_authenticating(1)"});
    EXPECT_EQ(peer->status, fakeengine::connection::connecting);
    Answer();
    EXPECT_TRUE(
        SignalsAre({"peer_authenticating(1)", "connected_to_server()", "peer_connected(1)"}))
        << testing::PrintToString(session->net_signals());
    EXPECT_EQ(peer->status, fakeengine::connection::connected);
    ASSERT_TRUE(session->frames_until([&] { return !server->ready_peers().empty(); }, 5s));
    const std::vector<fakeserver::Received> received = server->received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front().message.bytes, (std::vector<std::uint8_t>{'l', 'o', 'g', 'i', 'n'}));
}

TEST_F(NetAuth, RefusedDuringAuthIsServerDisconnected) {
    fakeserver::ServerOptions options;
    options.auth = fakeserver::AuthScript::refuse;
    Serve(options);
    AuthRecorder recorder;
    UseAuth(recorder);
    Connect(server->port());
    ASSERT_TRUE(session->frames_until([&] { return recorder.calls == 1; }, 5s));
    Answer();
    EXPECT_TRUE(SignalsAre(
        {"peer_authenticating(1)", "peer_authentication_failed(1)", "server_disconnected()"}))
        << testing::PrintToString(session->net_signals());
}

TEST_F(NetAuth, ServerThatNeverCompletesTimesOut) {
    fakeserver::ServerOptions options;
    options.auth = fakeserver::AuthScript::never_complete;
    Serve(options);
    AuthRecorder recorder;
    UseAuth(recorder, 0.3);
    Connect(server->port());
    ASSERT_TRUE(session->frames_until([&] { return recorder.calls == 1; }, 5s));
    Answer();
    EXPECT_TRUE(SignalsAre(
        {"peer_authenticating(1)", "peer_authentication_failed(1)", "server_disconnected()"}))
        << testing::PrintToString(session->net_signals());
}

TEST_F(NetAuth, CallbackRefusingItsArgumentsIsReported) {
    fakeserver::ServerOptions options;
    options.auth = fakeserver::AuthScript::accept;
    Serve(options);
    AuthRecorder recorder;
    recorder.refuse = true;
    UseAuth(recorder);
    Connect(server->port());
    ASSERT_TRUE(session->frames_until(
        [&] {
            std::vector<std::string> errors = Errors();
            return std::find(errors.begin(), errors.end(),
                             "Failed to call authentication callback") != errors.end();
        },
        5s));
}

TEST_F(NetOnline, NoServerFailsTheConnection) {
    fakeengine::PeerState* peer = Connect(1); // nothing listens on port 1
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(session->frames_until(
        [&] { return peer->status == fakeengine::connection::disconnected; }, 10s));
    EXPECT_EQ(session->net_signals(), std::vector<std::string>{"connection_failed()"});
}

TEST_F(NetOnline, RoundTripStatisticComesFromEnet) {
    Serve();
    fakeengine::PeerState* peer = Connect(server->port());
    ASSERT_TRUE(session->frames_until(
        [&] { return peer->status == fakeengine::connection::connected; }, 5s));
    fakeengine::Object* main = Add("Node3D", U"Main");
    Configure(main, U"show", fakeengine::rpc_mode::any_peer);
    for (int round = 0; round < 20; ++round) {
        Variant name{};
        fakeengine::variant_set_name(name, U"show");
        Variant sent = CallEngine(main, "Node", "rpc", {name});
        ASSERT_EQ(sent.as<std::int64_t>(), 0);
        session->frames(2);
    }
    ASSERT_TRUE(session->frames_until([&] { return server->received().size() >= 20; }, 5s));
    Variant multiplayer_peer = CallEngine(Multiplayer(), "MultiplayerAPI", "get_multiplayer_peer");
    Variant one{};
    fakeengine::variant_set_integer(one, 1);
    Variant packet_peer = CallEngine(fakeengine::variant_object(multiplayer_peer),
                                     "ENetMultiplayerPeer", "get_peer", {one});
    ASSERT_NE(fakeengine::variant_object(packet_peer), nullptr);
    Variant which{};
    fakeengine::variant_set_integer(which, 5);
    Variant statistic = CallEngine(fakeengine::variant_object(packet_peer), "ENetPacketPeer",
                                   "get_statistic", {which});
    EXPECT_EQ(statistic.as<double>(), static_cast<double>(engine().network->round_trip(*peer)));
    EXPECT_LT(statistic.as<double>(), 500) << "ENet's initial guess was replaced by a measure";
    fakeengine::variant_destroy(packet_peer, "net test");
    fakeengine::variant_destroy(multiplayer_peer, "net test");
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
    EXPECT_GT(server->dropped(), 0u) << "the loss dropped nothing";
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

namespace {

// A spawn function of these tests: makes a Node3D, or gives null when asked to.
struct SpawnMaker {
    fakeengine::Engine* engine = nullptr;
    bool give_null = false;
    std::vector<protocol::Value> data;
};

void MakeSpawned(void* userdata, const void* const* arguments, std::int64_t count, void* result,
                 void* /*error*/) {
    auto* maker = static_cast<SpawnMaker*>(userdata);
    protocol::Value data;
    if (count == 1) {
        fakeengine::to_wire(*static_cast<const Variant*>(arguments[0]), data);
    }
    maker->data.push_back(data);
    if (maker->give_null) {
        return;
    }
    fakeengine::Object* node =
        maker->engine->construct(*maker->engine->find_class("Node3D"), "net test");
    auto* out = static_cast<Variant*>(result);
    fakeengine::variant_set_object(*out, node);
}

// A "spawned" listener: whether the node was ready and hidden by its spawn state then.
struct SpawnedWitness {
    fakeengine::Engine* engine = nullptr;
    std::vector<std::string> seen;
};

void WitnessSpawned(void* userdata, const void* const* arguments, std::int64_t count,
                    void* /*result*/, void* /*error*/) {
    auto* witness = static_cast<SpawnedWitness*>(userdata);
    fakeengine::Object* node =
        count == 1 ? fakeengine::variant_object(*static_cast<const Variant*>(arguments[0]))
                   : nullptr;
    const fakeengine::NodeState* state = node ? witness->engine->scene->find(node) : nullptr;
    // Read through the node's own accessor, where the spawn state was set.
    Variant visible{};
    const bool read = node != nullptr && witness->engine->get_by_name(*node, "visible", visible);
    const bool hidden = read && visible.type == fakeengine::Bool && !visible.as<bool>();
    fakeengine::variant_destroy(visible, "net test");
    witness->seen.push_back(std::string(state && state->ready_sent ? "ready" : "not ready") +
                            (hidden ? " hidden" : " shown"));
}

Variant Custom(fakeengine::Engine& engine, void* userdata,
               void (*call)(void*, const void* const*, std::int64_t, void*, void*)) {
    fakeengine::CustomCallableRecord record{};
    record.userdata = userdata;
    record.call = call;
    auto shared = std::make_shared<fakeengine::CallableShared>();
    shared->custom = true;
    shared->record = record;
    fakeengine::TwoWords words;
    words.first = engine.values.make<fakeengine::CallableValue>("net test", std::move(shared));
    Variant callable{};
    fakeengine::variant_from_native(callable, fakeengine::CallableType, &words, "net test");
    fakeengine::native_destroy(fakeengine::CallableType, &words, "net test");
    return callable;
}

class NetReplication : public NetOnline {
protected:
    void SetUp() override {
        NetOnline::SetUp();
        Serve();
        main = Add("Node3D", U"Main");
        spawner = Add("MultiplayerSpawner", U"Spawner", main);
        maker.engine = &engine();
        witness.engine = &engine();
        Variant unused = CallEngine(spawner, "MultiplayerSpawner", "set_spawn_path", {Path(U"..")});
        Variant unused_function = CallEngine(spawner, "MultiplayerSpawner", "set_spawn_function",
                                             {Custom(engine(), &maker, &MakeSpawned)});
        EXPECT_EQ(unused.type, fakeengine::Nil);
        EXPECT_EQ(unused_function.type, fakeengine::Nil);
        Variant listener = Custom(engine(), &witness, &WitnessSpawned);
        fakeengine::NameEntry* name = engine().names.intern(U"spawned", false);
        fakeengine::signal_connect(*spawner, name, listener, 0, "net test");
        engine().names.release(name, "net test");
        fakeengine::variant_destroy(listener, "net test");
        peer = Connect(server->port());
        ASSERT_TRUE(session->frames_until(
            [&] { return peer->status == fakeengine::connection::connected; }, 5s));
    }
    protocol::Message Spawn(std::string name) {
        protocol::Message message;
        message.kind = protocol::Kind::Spawn;
        message.path = "Main/Spawner";
        message.name = std::move(name);
        message.data = protocol::Value::from_bytes({'{', '}'});
        message.state = {{".:visible", protocol::Value::from_bool(false)}};
        return message;
    }
    // Sends and runs frames until an error line or `done`.
    void Deliver(const protocol::Message& message, const std::function<bool()>& done) {
        const std::size_t errors = Errors().size();
        server->send(0, message);
        ASSERT_TRUE(session->frames_until([&] { return done() || Errors().size() > errors; }, 5s));
    }
    // One property of a replication config and its mode (SceneReplicationConfig.ReplicationMode;
    // none: the mode add_property gives).
    struct Replicated {
        const char32_t* path;
        std::optional<std::int64_t> mode;
    };
    // Gives `synchronizer` a new replication config of these properties.
    void Replicate(fakeengine::Object* synchronizer, std::initializer_list<Replicated> properties) {
        fakeengine::Object* config =
            engine().construct(*engine().find_class("SceneReplicationConfig"), "net test");
        for (const Replicated& property : properties) {
            Variant added =
                CallEngine(config, "SceneReplicationConfig", "add_property", {Path(property.path)});
            EXPECT_EQ(added.type, fakeengine::Nil);
            if (property.mode) {
                Variant mode{};
                fakeengine::variant_set_integer(mode, *property.mode);
                Variant set =
                    CallEngine(config, "SceneReplicationConfig", "property_set_replication_mode",
                               {Path(property.path), mode});
                EXPECT_EQ(set.type, fakeengine::Nil);
            }
        }
        Variant config_value{};
        fakeengine::variant_set_object(config_value, config);
        Variant set_config = CallEngine(synchronizer, "MultiplayerSynchronizer",
                                        "set_replication_config", {config_value});
        EXPECT_EQ(set_config.type, fakeengine::Nil);
    }
    fakeengine::Object* main = nullptr;
    fakeengine::Object* spawner = nullptr;
    fakeengine::PeerState* peer = nullptr;
    SpawnMaker maker;
    SpawnedWitness witness;
};

TEST_F(NetReplication, SpawnReadiesBeforeSpawnedAndDespawnFrees) {
    Deliver(Spawn("Enemy7"), [&] { return session->node_at(U"/root/Main/Enemy7") != nullptr; });
    ASSERT_NE(session->node_at(U"/root/Main/Enemy7"), nullptr) << testing::PrintToString(Errors());
    ASSERT_EQ(maker.data.size(), 1u);
    EXPECT_EQ(maker.data[0], protocol::Value::from_bytes({'{', '}'}));
    EXPECT_EQ(witness.seen, std::vector<std::string>{"ready hidden"});
    EXPECT_EQ(session->net_signals().back(), "spawned(/root/Main/Enemy7)");
    protocol::Message despawn;
    despawn.kind = protocol::Kind::Despawn;
    despawn.path = "Main/Spawner";
    despawn.name = "Enemy7";
    Deliver(despawn, [&] { return session->node_at(U"/root/Main/Enemy7") == nullptr; });
    EXPECT_EQ(session->node_at(U"/root/Main/Enemy7"), nullptr);
    EXPECT_EQ(session->net_signals().back(), "despawned(Enemy7)");
    session->frames(2); // the queued free runs
}

TEST_F(NetReplication, RefusedSpawnsLeaveTheTreeAsItWas) {
    const std::string before = session->tree_dump();
    struct Case {
        const char* what;
        std::function<void(protocol::Message&)> change;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"invalid name", [](protocol::Message& message) { message.name = "Bad:Name"; },
         "Condition \"name.validate_node_name() != name\" is true. Returning: ERR_INVALID_DATA"},
        {"taken name", [](protocol::Message& message) { message.name = "Spawner"; },
         "Condition \"parent->has_node(name)\" is true. Returning: ERR_INVALID_DATA"},
        {"not a spawner", [](protocol::Message& message) { message.path = "Main"; },
         "Failed to get path from spawn: Main."},
        {"null from the spawn function", [this](protocol::Message&) { maker.give_null = true; },
         "The spawn function must return a Node."},
    };
    for (const Case& item : cases) {
        protocol::Message message = Spawn("Enemy");
        item.change(message);
        Deliver(message, [] { return false; });
        EXPECT_EQ(Errors().back(), item.error) << item.what;
        EXPECT_EQ(session->tree_dump(), before) << item.what;
    }
    // The spawner's authority is another peer: the server may not spawn through it.
    maker.give_null = false;
    Variant seven{};
    fakeengine::variant_set_integer(seven, 7);
    Variant unused = CallEngine(spawner, "Node", "set_multiplayer_authority", {seven});
    EXPECT_EQ(unused.type, fakeengine::Nil);
    Deliver(Spawn("Enemy"), [] { return false; });
    EXPECT_EQ(Errors().back(), "Condition \"p_from != spawner->get_multiplayer_authority()\" is "
                               "true. Returning: ERR_UNAUTHORIZED");
    EXPECT_EQ(session->tree_dump(), before);
    EXPECT_TRUE(witness.seen.empty());
}

TEST_F(NetReplication, SyncAppliesOnlyTheAuthoritysUpdates) {
    fakeengine::Object* enemy = Add("Node3D", U"Enemy", main);
    fakeengine::Object* synchronizer = Add("MultiplayerSynchronizer", U"Sync", enemy);
    protocol::Message sync;
    sync.kind = protocol::Kind::Sync;
    sync.path = "Main/Enemy/Sync";
    sync.sequence = 1;
    sync.state = {{".:position", protocol::Value::from_reals(protocol::Type::Vector3, {1, 2, 3})}};
    // Read back as the game reads it: through the node's own accessor.
    auto position = [&] {
        Variant found = CallEngine(enemy, "Node3D", "get_position");
        protocol::Value value;
        fakeengine::to_wire(found, value);
        fakeengine::variant_destroy(found, "net test");
        return value;
    };
    Deliver(sync, [&] { return position().reals == std::vector<double>{1, 2, 3}; });
    EXPECT_EQ(position().reals, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(session->net_signals().back(), "synchronized()");

    Variant seven{};
    fakeengine::variant_set_integer(seven, 7);
    Variant unused = CallEngine(synchronizer, "Node", "set_multiplayer_authority", {seven});
    EXPECT_EQ(unused.type, fakeengine::Nil);
    sync.state = {{".:position", protocol::Value::from_reals(protocol::Type::Vector3, {9, 9, 9})}};
    Deliver(sync, [] { return false; });
    EXPECT_EQ(Errors().back(),
              "Condition \"p_from != sync->get_multiplayer_authority()\" is true.");
    EXPECT_EQ(position().reals, (std::vector<double>{1, 2, 3}));
}

// A player's synchronizer with one property of each mode, the client its authority: what reaches
// the server, in which mode, and when nothing goes out.
TEST_F(NetReplication, TheAuthoritysSynchronizerSendsItsSetToTheServer) {
    fakeengine::Object* player = Add("Node3D", U"Player", main);
    fakeengine::Object* pawn = Add("Node3D", U"Pawn", player);
    fakeengine::Object* synchronizer = Add("MultiplayerSynchronizer", U"MPSync", player);
    Replicate(synchronizer, {{U"Pawn:position", std::nullopt}, {U".:visible", 2}});
    Variant where{};
    fakeengine::from_wire(protocol::Value::from_reals(protocol::Type::Vector3, {1, 2, 3}), where);
    Variant moved = CallEngine(pawn, "Node3D", "set_position", {where});
    EXPECT_EQ(moved.type, fakeengine::Nil);

    struct Seen {
        std::size_t always = 0;
        std::size_t changed = 0;
        protocol::Message last_always;
        protocol::Message last_changed;
    };
    auto seen = [&] {
        Seen counted;
        for (const fakeserver::Received& received : server->received()) {
            if (received.message.kind != protocol::Kind::Sync) {
                continue;
            }
            EXPECT_EQ(received.message.path, "Main/Player/MPSync");
            if (received.reliable) {
                ++counted.changed;
                counted.last_changed = received.message;
            } else {
                ++counted.always;
                counted.last_always = received.message;
            }
        }
        return counted;
    };
    // The server is its authority: nothing leaves this side.
    session->frames(10);
    EXPECT_EQ(seen().always + seen().changed, 0u);

    Variant own{};
    fakeengine::variant_set_integer(own, peer->unique_id);
    Variant unused = CallEngine(synchronizer, "Node", "set_multiplayer_authority", {own});
    EXPECT_EQ(unused.type, fakeengine::Nil);
    ASSERT_TRUE(session->frames_until([&] { return seen().always >= 3; }, 5s));
    Seen first = seen();
    ASSERT_EQ(first.last_always.state.size(), 1u);
    EXPECT_EQ(first.last_always.state[0].first, "Pawn:position");
    EXPECT_EQ(first.last_always.state[0].second.reals, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(first.changed, 1u) << "an unchanged on-change property goes once";
    ASSERT_EQ(first.last_changed.state.size(), 1u);
    EXPECT_EQ(first.last_changed.state[0].first, ".:visible");
    EXPECT_EQ(first.last_changed.state[0].second, protocol::Value::from_bool(true));
    EXPECT_EQ(session->net_log().back().name, "sync");
    EXPECT_EQ(session->net_log().back().direction, "send");

    Variant hidden{};
    fakeengine::variant_set_boolean(hidden, false);
    Variant hide = CallEngine(player, "Node3D", "set_visible", {hidden});
    EXPECT_EQ(hide.type, fakeengine::Nil);
    ASSERT_TRUE(session->frames_until([&] { return seen().changed == 2; }, 5s));
    EXPECT_EQ(seen().last_changed.state[0].second, protocol::Value::from_bool(false));
    EXPECT_GT(seen().last_changed.sequence, first.last_changed.sequence);

    // Hidden from the server: nothing more is sent.
    Variant closed{};
    fakeengine::variant_set_boolean(closed, false);
    Variant close =
        CallEngine(synchronizer, "MultiplayerSynchronizer", "set_visibility_public", {closed});
    EXPECT_EQ(close.type, fakeengine::Nil);
    // What was sent before reaches the server within a moment; then nothing more comes.
    EXPECT_FALSE(session->frames_until([] { return false; }, 300ms));
    const std::size_t before = seen().always;
    EXPECT_FALSE(session->frames_until([] { return false; }, 300ms));
    EXPECT_EQ(seen().always, before);
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

TEST_F(NetReplication, NothingIsSentToAPeerTheSynchronizerHidesFrom) {
    fakeengine::Object* enemy = Add("Node3D", U"Enemy", main);
    fakeengine::Object* synchronizer = Add("MultiplayerSynchronizer", U"Sync", enemy);
    Configure(enemy, U"show", fakeengine::rpc_mode::any_peer);
    Variant closed{};
    fakeengine::variant_set_boolean(closed, false);
    Variant unused =
        CallEngine(synchronizer, "MultiplayerSynchronizer", "set_visibility_public", {closed});
    EXPECT_EQ(unused.type, fakeengine::Nil);
    Variant name{};
    fakeengine::variant_set_name(name, U"show");
    Variant hidden = CallEngine(enemy, "Node", "rpc", {name});
    EXPECT_EQ(hidden.as<std::int64_t>(), 0);
    // Visible to the server again: the next call goes out.
    Variant one{};
    fakeengine::variant_set_integer(one, 1);
    Variant open{};
    fakeengine::variant_set_boolean(open, true);
    Variant unused_for =
        CallEngine(synchronizer, "MultiplayerSynchronizer", "set_visibility_for", {one, open});
    EXPECT_EQ(unused_for.type, fakeengine::Nil);
    Variant again{};
    fakeengine::variant_set_name(again, U"show");
    Variant shown = CallEngine(enemy, "Node", "rpc", {again});
    EXPECT_EQ(shown.as<std::int64_t>(), 0);
    ASSERT_TRUE(session->frames_until([&] { return !server->received().empty(); }, 5s));
    session->frames(10);
    EXPECT_EQ(server->received().size(), 1u) << "only the call made while visible";
}

// One synchronizer with a property of each replication mode, the client its authority: each mode
// reaches the server on its own ENet channel with its own reliability, ALWAYS every interval
// whether or not the value moved, ON_CHANGE once per change, NEVER not at all.
TEST_F(NetReplication, EachReplicationModeTravelsOnItsChannelWithItsReliability) {
    const struct {
        const char32_t* path;
        std::int64_t mode; // SceneReplicationConfig.ReplicationMode
        bool sent;
        bool reliable;
        std::uint8_t channel; // 1: the default reliable channel, 2: the default unreliable one
        bool repeats_unchanged;
    } rows[] = {
        {U"Pawn:position", 1, true, false, 2, true},
        {U".:visible", 2, true, true, 1, false},
        {U"Pawn:rotation", 0, false, false, 0, false},
    };
    fakeengine::Object* player = Add("Node3D", U"Player", main);
    fakeengine::Object* pawn = Add("Node3D", U"Pawn", player);
    fakeengine::Object* synchronizer = Add("MultiplayerSynchronizer", U"MPSync", player);
    Replicate(
        synchronizer,
        {{rows[0].path, rows[0].mode}, {rows[1].path, rows[1].mode}, {rows[2].path, rows[2].mode}});
    Variant own{};
    fakeengine::variant_set_integer(own, peer->unique_id);
    Variant authority = CallEngine(synchronizer, "Node", "set_multiplayer_authority", {own});
    EXPECT_EQ(authority.type, fakeengine::Nil);

    // Per property path: the messages carrying it as the server took them off the wire.
    auto carried = [&](std::u32string_view path) {
        std::vector<fakeserver::Received> found;
        for (const fakeserver::Received& received : server->received()) {
            if (received.message.kind != protocol::Kind::Sync) {
                continue;
            }
            for (const auto& [property, value] : received.message.state) {
                if (property == fakeengine::to_utf8(path)) {
                    found.push_back(received);
                }
            }
        }
        return found;
    };
    auto check_rows = [&](std::size_t changes) {
        for (const auto& row : rows) {
            SCOPED_TRACE(fakeengine::to_utf8(row.path));
            const std::vector<fakeserver::Received> found = carried(row.path);
            if (!row.sent) {
                EXPECT_TRUE(found.empty());
                continue;
            }
            if (row.repeats_unchanged) {
                EXPECT_GE(found.size(), 3u);
            } else {
                EXPECT_EQ(found.size(), changes);
            }
            for (const fakeserver::Received& received : found) {
                EXPECT_EQ(received.channel, row.channel);
                EXPECT_EQ(received.reliable, row.reliable);
                EXPECT_EQ(received.message.path, "Main/Player/MPSync");
                // A message carries one mode's properties only.
                EXPECT_EQ(received.message.state.size(), 1u);
            }
        }
    };
    ASSERT_TRUE(session->frames_until([&] { return carried(rows[0].path).size() >= 3; }, 5s));
    // What left together with the last ALWAYS update has arrived by now; nothing else is due.
    session->frames(5);
    ASSERT_TRUE(session->frames_until([&] { return carried(rows[1].path).size() >= 1; }, 5s));
    check_rows(1);

    // Each property changes: ON_CHANGE goes once more, NEVER still stays home.
    Variant hidden{};
    fakeengine::variant_set_boolean(hidden, false);
    Variant hide = CallEngine(player, "Node3D", "set_visible", {hidden});
    EXPECT_EQ(hide.type, fakeengine::Nil);
    Variant turned{};
    fakeengine::from_wire(protocol::Value::from_reals(protocol::Type::Vector3, {0, 1, 0}), turned);
    Variant turn = CallEngine(pawn, "Node3D", "set_rotation", {turned});
    EXPECT_EQ(turn.type, fakeengine::Nil);
    ASSERT_TRUE(session->frames_until([&] { return carried(rows[1].path).size() >= 2; }, 5s));
    const std::size_t always_before = carried(rows[0].path).size();
    ASSERT_TRUE(session->frames_until(
        [&] { return carried(rows[0].path).size() >= always_before + 3; }, 5s));
    check_rows(2);
    EXPECT_EQ(carried(rows[1].path).back().message.state[0].second,
              protocol::Value::from_bool(false));

    // The engine's own record says the same about what it sent: ALWAYS unreliably on channel 2,
    // ON_CHANGE reliably on channel 1.
    std::set<std::pair<std::int64_t, std::int64_t>> sent;
    for (const fakeengine::NetLogEntry& entry : session->net_log()) {
        if (entry.direction == "send" && entry.name == "sync") {
            sent.insert({entry.channel, entry.mode});
        }
    }
    EXPECT_EQ(sent,
              (std::set<std::pair<std::int64_t, std::int64_t>>{
                  {1, fakeengine::transfer::reliable}, {2, fakeengine::transfer::unreliable}}));
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

// ALWAYS properties go once per replication interval, counted in frames: the interval is game
// time, so the count over a run of frames is exact.
TEST_F(NetReplication, AlwaysPropertiesGoOncePerReplicationInterval) {
    const struct {
        double interval;
        int frames;
        std::size_t sends;
    } rows[] = {{0.0, 30, 30}, {0.1, 60, 10}, {0.5, 60, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.interval);
        const std::u32string name =
            U"Walker" +
            fakeengine::from_utf8(std::to_string(row.frames) + "_" + std::to_string(row.sends));
        fakeengine::Object* walker = Add("Node3D", name, main);
        fakeengine::Object* synchronizer = Add("MultiplayerSynchronizer", U"Sync", walker);
        Replicate(synchronizer, {{U".:position", std::nullopt}});
        Variant interval{};
        fakeengine::variant_set_real(interval, row.interval);
        Variant set_interval = CallEngine(synchronizer, "MultiplayerSynchronizer",
                                          "set_replication_interval", {interval});
        EXPECT_EQ(set_interval.type, fakeengine::Nil);
        const std::string wire = "Main/" + fakeengine::to_utf8(name) + "/Sync";
        auto sends = [&] {
            std::size_t count = 0;
            for (const fakeengine::NetLogEntry& entry : session->net_log()) {
                count += entry.direction == "send" && entry.path == wire &&
                         entry.mode == fakeengine::transfer::unreliable;
            }
            return count;
        };
        Variant own{};
        fakeengine::variant_set_integer(own, peer->unique_id);
        Variant authority = CallEngine(synchronizer, "Node", "set_multiplayer_authority", {own});
        EXPECT_EQ(authority.type, fakeengine::Nil);
        session->frames(row.frames);
        EXPECT_EQ(sends(), row.sends);
        // This row's synchronizer stops so the next row counts its own alone.
        Variant server_side{};
        fakeengine::variant_set_integer(server_side, 1);
        Variant back = CallEngine(synchronizer, "Node", "set_multiplayer_authority", {server_side});
        EXPECT_EQ(back.type, fakeengine::Nil);
    }
}

// Packets still alive when the engine's leak report is taken are named in it, grouped by
// direction, peer and channel with their count; once freed they leave it.
TEST_F(NetReplication, PacketsNeverFreedAreNamedInTheLeakReport) {
    fakeengine::Network& network = *engine().network;
    const struct {
        bool received;
        std::uint8_t channel;
        int count;
        std::string line;
    } rows[] = {
        {true, 2, 1,
         "leaked 1 ENet packet (4 bytes) received from peer 1 on channel 2 (taken from "
         "enet_host_service, never destroyed)"},
        {false, 4, 2,
         "leaked 2 ENet packets (8 bytes) sent to peer 1 on channel 4 (made by "
         "enet_packet_create, never sent or freed)"},
    };
    auto packet_lines = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : engine().leak_report()) {
            if (line.find("ENet packet") != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    };
    // Between frames, with the traffic of the set-up acknowledged, nothing is in flight.
    ASSERT_TRUE(session->frames_until([&] { return network.packets.live() == 0; }, 5s));
    std::vector<ENetPacket*> held;
    std::vector<std::string> expected;
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    for (const auto& row : rows) {
        for (int index = 0; index < row.count; ++index) {
            ENetPacket* packet = enet_packet_create(bytes, sizeof bytes, 0);
            ASSERT_NE(packet, nullptr);
            network.packets.track(packet, row.received, 1, row.channel);
            held.push_back(packet);
        }
        expected.push_back(row.line);
    }
    EXPECT_EQ(packet_lines(), expected);
    enet_packet_destroy(held.front());
    EXPECT_EQ(packet_lines(), std::vector<std::string>{rows[1].line});
    for (std::size_t index = 1; index < held.size(); ++index) {
        enet_packet_destroy(held[index]);
    }
    EXPECT_TRUE(packet_lines().empty());

    // A real call sits in ENet's queue until the next service sends it and the server's
    // acknowledgement frees it: named while it waits, gone once the frames ran.
    Configure(main, U"show", fakeengine::rpc_mode::any_peer);
    Variant name{};
    fakeengine::variant_set_name(name, U"show");
    Variant sent = CallEngine(main, "Node", "rpc", {name});
    EXPECT_EQ(sent.as<std::int64_t>(), 0);
    ASSERT_EQ(packet_lines().size(), 1u);
    EXPECT_TRUE(packet_lines()[0].starts_with("leaked 1 ENet packet (")) << packet_lines()[0];
    EXPECT_TRUE(packet_lines()[0].ends_with(
        "sent to peer 1 on channel 4 (made by enet_packet_create, never sent or freed)"))
        << packet_lines()[0];
    ASSERT_TRUE(session->frames_until([&] { return network.packets.live() == 0; }, 5s));
    EXPECT_TRUE(packet_lines().empty());
}

} // namespace

namespace {

// The server as its own program: it prints its ephemeral port, serves the stand-in and leaves
// by itself once its last client is gone.
TEST_F(NetOnline, ExecutableServesAndExitsWhenEmpty) {
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(output[1], 1);
        close(output[0]);
        close(output[1]);
        execl(GD_FAKESERVER_PATH, GD_FAKESERVER_PATH, "--port", "0", "--exit-when-empty",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    std::string line;
    char character = 0;
    while (read(output[0], &character, 1) == 1 && character != '\n') {
        line += character;
    }
    close(output[0]);
    ASSERT_TRUE(line.starts_with("LISTENING ")) << line;
    const int port = std::stoi(line.substr(10));
    EXPECT_GT(port, 0);
    fakeengine::PeerState* peer = Connect(port);
    const bool connected = session->frames_until(
        [&] { return peer->status == fakeengine::connection::connected; }, 5s);
    EXPECT_TRUE(connected);
    Variant multiplayer_peer = CallEngine(Multiplayer(), "MultiplayerAPI", "get_multiplayer_peer");
    Variant unused =
        CallEngine(fakeengine::variant_object(multiplayer_peer), "MultiplayerPeer", "close");
    EXPECT_EQ(unused.type, fakeengine::Nil);
    fakeengine::variant_destroy(multiplayer_peer, "net test");
    int status = -1;
    for (int wait = 0; wait < 500 && waitpid(child, &status, WNOHANG) == 0; ++wait) {
        std::this_thread::sleep_for(10ms);
    }
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the server did not leave once empty";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace

namespace {

// Ids follow each side's own sorted names: a new name shifts them, and a sender whose name
// for an id differs is a recorded failure; a renamed node is no longer at its old path.
TEST_F(NetOnline, IdsFollowTheSortedNamesAndPathsFollowRenames) {
    Serve();
    fakeengine::Object* main = Add("Node3D", U"Main");
    Configure(main, U"hide", fakeengine::rpc_mode::authority);
    Configure(main, U"show", fakeengine::rpc_mode::authority);
    fakeengine::PeerState* peer = Connect(server->port());
    ASSERT_TRUE(session->frames_until(
        [&] { return peer->status == fakeengine::connection::connected; }, 5s));
    auto call = [&](std::int64_t id, std::string name) {
        protocol::Message message;
        message.kind = protocol::Kind::Rpc;
        message.path = "Main";
        message.id = id;
        message.name = std::move(name);
        const std::size_t before = session->net_log().size() + Errors().size();
        server->send(0, message);
        EXPECT_TRUE(session->frames_until(
            [&] { return session->net_log().size() + Errors().size() > before; }, 5s));
    };
    auto visible = [&] {
        Variant value = CallEngine(main, "Node3D", "is_visible");
        return value.as<bool>();
    };
    call(0x8000, "hide"); // ["hide", "show"]
    EXPECT_FALSE(visible());
    // "a_first" sorts before both: "show" is now id 2, and id 1 is "hide".
    Configure(main, U"a_first", fakeengine::rpc_mode::authority);
    call(0x8002, "show");
    EXPECT_TRUE(visible());
    EXPECT_TRUE(session->failures().empty());
    call(0x8001, "show"); // the sender's list differs: id 1 is "hide" here
    EXPECT_FALSE(visible());
    ASSERT_EQ(session->failures().size(), 1u);
    EXPECT_NE(session->failures()[0].find("the configured method sets differ"), std::string::npos);
    session->clear_failures();

    engine().scene->set_name(main, U"Renamed");
    call(0x8002, "show");
    EXPECT_EQ(Errors().back(), "Failed to get path from RPC: Main.");
    EXPECT_FALSE(visible());
}

} // namespace

namespace {

// Calls from the server itself and relayed from peer 7, against the method's mode, whether it
// also runs on its caller's side (which the receiver ignores) and the multiplayer's relay setting.
TEST_F(NetOnline, RelayedCallsCarryTheirOriginAndNeedRelayOn) {
    Serve();
    fakeengine::Object* main = Add("Node3D", U"Main");
    // Sorted: hide 0x8000, is_node_ready 0x8001, is_visible 0x8002, show 0x8003.
    Configure(main, U"hide", fakeengine::rpc_mode::authority);
    Configure(main, U"show", fakeengine::rpc_mode::any_peer);
    Configure(main, U"is_visible", fakeengine::rpc_mode::authority, true);
    Configure(main, U"is_node_ready", fakeengine::rpc_mode::any_peer, true);
    fakeengine::PeerState* peer = Connect(server->port());
    ASSERT_TRUE(session->frames_until(
        [&] { return peer->status == fakeengine::connection::connected; }, 5s));
    struct Case {
        const char* method;
        std::int64_t id;
        bool relayed;
        bool relay_on;
        std::string error; // empty: delivered
    };
    const std::vector<Case> cases = {
        {"hide", 0x8000, false, true, ""},
        {"show", 0x8003, false, true, ""},
        {"show", 0x8003, true, true, ""},
        {"hide", 0x8000, true, true,
         "RPC 'hide' is not allowed on node /root/Main from: 7. Mode is \"authority\", authority "
         "is 1."},
        {"show", 0x8003, true, false, "Condition \"!server_relay\" is true."},
        {"hide", 0x8000, false, false, ""},
        {"show", 0x8003, false, false, ""},
        {"hide", 0x8000, true, false, "Condition \"!server_relay\" is true."},
        {"is_visible", 0x8002, false, true, ""},
        {"is_visible", 0x8002, false, false, ""},
        {"is_visible", 0x8002, true, true,
         "RPC 'is_visible' is not allowed on node /root/Main from: 7. Mode is \"authority\", "
         "authority is 1."},
        {"is_visible", 0x8002, true, false, "Condition \"!server_relay\" is true."},
        {"is_node_ready", 0x8001, false, true, ""},
        {"is_node_ready", 0x8001, false, false, ""},
        {"is_node_ready", 0x8001, true, true, ""},
        {"is_node_ready", 0x8001, true, false, "Condition \"!server_relay\" is true."},
    };
    for (const Case& item : cases) {
        Variant relay{};
        fakeengine::variant_set_boolean(relay, item.relay_on);
        Variant unused =
            CallEngine(Multiplayer(), "SceneMultiplayer", "set_server_relay_enabled", {relay});
        EXPECT_EQ(unused.type, fakeengine::Nil);
        protocol::Message call;
        call.source = item.relayed ? 7 : 1;
        call.kind = protocol::Kind::Rpc;
        call.path = "Main";
        call.id = item.id;
        call.name = item.method;
        protocol::Message sent = call;
        if (item.relayed) {
            sent = protocol::Message{};
            sent.kind = protocol::Kind::Relay;
            sent.origin = 7;
            sent.bytes = protocol::encode_message(call);
        }
        const std::size_t logged = session->net_log().size();
        const std::size_t errors = Errors().size();
        server->send(0, sent);
        ASSERT_TRUE(session->frames_until(
            [&] { return session->net_log().size() > logged || Errors().size() > errors; }, 5s))
            << item.method;
        if (item.error.empty()) {
            ASSERT_EQ(session->net_log().size(), logged + 1) << item.method;
            EXPECT_EQ(session->net_log().back().name, item.method);
            EXPECT_EQ(session->net_log().back().sender, item.relayed ? 7 : 1);
        } else {
            EXPECT_EQ(Errors().back(), item.error);
            EXPECT_EQ(session->net_log().size(), logged);
        }
    }
}

} // namespace

namespace {

// A method's configuration with its own transfer mode and channel.
Variant ChannelConfig(std::int64_t transfer_mode, std::int64_t channel) {
    protocol::Value dictionary;
    dictionary.type = protocol::Type::Dictionary;
    dictionary.entries = {
        {protocol::Value::from_string("rpc_mode"), protocol::Value::from_int(1)},
        {protocol::Value::from_string("transfer_mode"), protocol::Value::from_int(transfer_mode)},
        {protocol::Value::from_string("call_local"), protocol::Value::from_bool(false)},
        {protocol::Value::from_string("channel"), protocol::Value::from_int(channel)},
    };
    Variant made{};
    fakeengine::from_wire(dictionary, made);
    return made;
}

// Channel 0 goes on ENet's default channels (1 reliable, 2 unreliable), user channel k on
// 2 + k; the transfer mode reaches the wire; a client asking for N channels has no channel
// above N.
TEST_F(NetOnline, ChannelsAndTransferModesReachTheWireAndLimitsHold) {
    const struct {
        const char* method;
        std::int64_t channel_count;
        std::int64_t transfer_mode;
        std::int64_t channel;
        std::int64_t result;
        int wire_channel;
        bool reliable;
    } rows[] = {
        {"reliable_default", 0, 2, 0, 0, 1, true},  {"unreliable_default", 0, 0, 0, 0, 2, false},
        {"reliable_user_two", 0, 2, 2, 0, 4, true}, {"ordered_user_three", 0, 1, 3, 0, 5, false},
        {"limited_one", 1, 2, 1, 0, 3, true},       {"limited_over", 1, 2, 2, 31, -1, false},
    };
    Serve();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method);
        // Each row connects a new client peer, which replaces the last one.
        fakeengine::Object* node = Add("Node3D", fakeengine::from_utf8(row.method));
        Variant name{};
        fakeengine::variant_set_name(name, fakeengine::from_utf8(row.method));
        Variant configured = CallEngine(node, "Node", "rpc_config",
                                        {name, ChannelConfig(row.transfer_mode, row.channel)});
        fakeengine::variant_destroy(configured, "net test");
        // The client as the game makes it, with a channel count of its own.
        Variant multiplayer = CallEngine(engine().scene->tree(), "SceneTree", "get_multiplayer");
        fakeengine::Object* api = fakeengine::variant_object(multiplayer);
        fakeengine::Object* peer_object =
            engine().construct(*engine().find_class("ENetMultiplayerPeer"), "net test");
        Variant address{};
        fakeengine::variant_set_text(address, U"127.0.0.1", "net test");
        Variant port{};
        fakeengine::variant_set_integer(port, server->port());
        Variant count{};
        fakeengine::variant_set_integer(count, row.channel_count);
        Variant made =
            CallEngine(peer_object, "ENetMultiplayerPeer", "create_client", {address, port, count});
        EXPECT_EQ(made.as<std::int64_t>(), 0);
        Variant peer_value{};
        fakeengine::variant_set_object(peer_value, peer_object);
        Variant set = CallEngine(api, "MultiplayerAPI", "set_multiplayer_peer", {peer_value});
        fakeengine::variant_destroy(set, "net test");
        fakeengine::variant_destroy(multiplayer, "net test");
        fakeengine::PeerState* peer = engine().network->peer_state(peer_object);
        ASSERT_TRUE(session->frames_until(
            [&] { return peer->status == fakeengine::connection::connected; }, 5s));
        ASSERT_TRUE(session->frames_until(
            [&] {
                const std::vector<std::int32_t> ready = server->ready_peers();
                return std::find(ready.begin(), ready.end(), peer->unique_id) != ready.end();
            },
            5s));
        Variant method{};
        fakeengine::variant_set_name(method, fakeengine::from_utf8(row.method));
        Variant sent = CallEngine(node, "Node", "rpc", {method});
        EXPECT_EQ(sent.as<std::int64_t>(), row.result);
        if (row.wire_channel >= 0) {
            const bool arrived = session->frames_until(
                [&] {
                    for (const fakeserver::Received& received : server->received()) {
                        if (received.message.name == row.method) {
                            EXPECT_EQ(received.channel, row.wire_channel);
                            EXPECT_EQ(received.reliable, row.reliable);
                            return true;
                        }
                    }
                    return false;
                },
                5s);
            EXPECT_TRUE(arrived);
        }
    }
}

} // namespace

namespace {

// A raw ENet client asking the server core for an id in its connect data, as the engine's client
// does. Closed when it goes.
class RawClient {
public:
    RawClient(int port, std::uint32_t asked) {
        host_ = enet_host_create(nullptr, 1, 4, 0, 0);
        if (host_ == nullptr) {
            return;
        }
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = static_cast<enet_uint16>(port);
        peer_ = enet_host_connect(host_, &address, 4, asked);
    }
    ~RawClient() {
        if (peer_ != nullptr) {
            enet_peer_reset(peer_);
        }
        if (host_ != nullptr) {
            enet_host_destroy(host_);
        }
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // The id of the server's first message (its hello), or 0 when none came before `deadline`.
    std::int32_t Hello(std::chrono::milliseconds deadline) {
        if (host_ == nullptr || peer_ == nullptr) {
            return 0;
        }
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            ENetEvent event{};
            if (enet_host_service(host_, &event, 10) <= 0 ||
                event.type != ENET_EVENT_TYPE_RECEIVE) {
                continue;
            }
            const protocol::MessageResult decoded = protocol::decode_message(
                std::span<const std::uint8_t>(event.packet->data, event.packet->dataLength));
            enet_packet_destroy(event.packet);
            if (decoded.message && decoded.message->kind == protocol::Kind::Hello) {
                EXPECT_EQ(decoded.message->target, decoded.message->peer);
                return decoded.message->peer;
            }
        }
        return 0;
    }

private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
};

// The client proposes its id; the server keeps it unless it is below 2 (the server's own, or
// no id at all) or another client holds it, and then hands out a fresh one.
TEST(NetServerIds, AProposedIdIsKeptUnlessReservedOrTaken) {
    const fakeserver::EnetHold enet;
    ASSERT_TRUE(enet.held());
    fakeserver::Server server(fakeserver::ServerOptions{});
    ASSERT_TRUE(server.start());
    const struct {
        std::uint32_t asked;
        bool kept;
    } cases[] = {
        {5, true},           {5, false}, // taken by the client before
        {0, false},                      // no id proposed
        {1, false},                      // the server's
        {0x80000000, false},             // negative as an id
        {0xFFFFFFFF, false},             // -1
        {0x7FFFFFFF, true},              // the largest
        {2, true},                       // the smallest a client may hold
    };
    std::vector<std::unique_ptr<RawClient>> clients;
    std::set<std::int32_t> ids;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.asked);
        clients.push_back(std::make_unique<RawClient>(server.port(), each.asked));
        const std::int32_t id = clients.back()->Hello(5s);
        ASSERT_NE(id, 0) << "no hello";
        EXPECT_GE(id, 2);
        EXPECT_EQ(id == static_cast<std::int32_t>(each.asked), each.kept) << id;
        EXPECT_TRUE(ids.insert(id).second) << id << " given twice";
    }
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (server.ready_peers().size() < ids.size() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    const std::vector<std::int32_t> ready = server.ready_peers();
    EXPECT_EQ(std::set<std::int32_t>(ready.begin(), ready.end()), ids);
    clients.clear();
    server.stop();
}

} // namespace
} // namespace online_cases
