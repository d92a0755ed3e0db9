// The multiplayer surface with no server: the tree's default offline peer, Node.rpc and rpc_id
// return codes, error lines and the call record, and the test hooks game tests use.
#include "core/command_line.h"
#include "core/net.h"
#include "core/output_tap.h"
#include "nodes/tree_fixture.h"
#include "protocol/value.h"
#include "support/object_calls.h"

namespace offline_cases {
namespace {

namespace protocol = fakeserver::protocol;
using fakeengine::Variant;
using object_calls::Path;

Variant Utf8Text(std::string_view text) {
    Variant value{};
    fakeengine::variant_set_text(value, fakeengine::from_utf8(text), "net test");
    return value;
}
Variant Name(std::string_view text) {
    Variant value{};
    fakeengine::variant_set_name(value, fakeengine::from_utf8(text));
    return value;
}
Variant Integer(std::int64_t number) {
    Variant value{};
    fakeengine::variant_set_integer(value, number);
    return value;
}
// An RPC configuration Dictionary as the library's presets make it.
Variant Config(std::int64_t mode, bool call_local, std::int64_t channel = 2) {
    protocol::Value dictionary;
    dictionary.type = protocol::Type::Dictionary;
    dictionary.entries = {
        {protocol::Value::from_string("rpc_mode"), protocol::Value::from_int(mode)},
        {protocol::Value::from_string("transfer_mode"), protocol::Value::from_int(2)},
        {protocol::Value::from_string("call_local"), protocol::Value::from_bool(call_local)},
        {protocol::Value::from_string("channel"), protocol::Value::from_int(channel)},
    };
    Variant made{};
    fakeengine::from_wire(dictionary, made);
    return made;
}

class NetOffline : public TreeFixture {
protected:
    void Configure(fakeengine::Object* node, std::string_view method, std::int64_t mode,
                   bool call_local = false) {
        Variant result =
            CallEngine(node, "Node", "rpc_config", {Name(method), Config(mode, call_local)});
        fakeengine::variant_destroy(result, "net test");
    }
    std::int64_t Rpc(fakeengine::Object* node, std::string_view method,
                     std::vector<Variant> arguments, std::int64_t target = 0) {
        std::vector<Variant> all;
        if (target != 0) {
            all.push_back(Integer(target));
        }
        all.push_back(Name(method));
        for (Variant& argument : arguments) {
            all.push_back(argument);
        }
        Variant result = CallEngine(node, "Node", target != 0 ? "rpc_id" : "rpc", std::move(all));
        return result.as<std::int64_t>();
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
};

TEST_F(NetOffline, TreeMultiplayerIsSceneMultiplayerOverOfflinePeer) {
    Variant multiplayer = CallEngine(engine().scene->tree(), "SceneTree", "get_multiplayer");
    fakeengine::Object* object = fakeengine::variant_object(multiplayer);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->cls->name, "SceneMultiplayer");
    Variant id = CallEngine(object, "MultiplayerAPI", "get_unique_id");
    Variant server = CallEngine(object, "MultiplayerAPI", "is_server");
    EXPECT_EQ(id.as<std::int64_t>(), 1);
    EXPECT_TRUE(server.as<bool>());
    fakeengine::Object* node = Add("Node3D", U"Pawn");
    Variant authority = CallEngine(node, "Node", "get_multiplayer_authority");
    Variant is_authority = CallEngine(node, "Node", "is_multiplayer_authority");
    EXPECT_EQ(authority.as<std::int64_t>(), 1);
    EXPECT_TRUE(is_authority.as<bool>());
    Variant unused = CallEngine(node, "Node", "set_multiplayer_authority", {Integer(7)});
    fakeengine::variant_destroy(unused, "net test");
    Variant changed = CallEngine(node, "Node", "get_multiplayer_authority");
    EXPECT_EQ(changed.as<std::int64_t>(), 7);
    fakeengine::variant_destroy(multiplayer, "net test");
}

// The multiplayer's settings as the engine documents their defaults, and a spawner refusing to
// spawn on this side, where the server is its authority.
TEST_F(NetOffline, DefaultsAndAClientSideSpawnRefused) {
    fakeengine::Object* multiplayer = nullptr;
    {
        Variant held = CallEngine(engine().scene->tree(), "SceneTree", "get_multiplayer");
        multiplayer = fakeengine::variant_object(held);
        fakeengine::variant_destroy(held, "net test"); // the tree keeps it
    }
    ASSERT_NE(multiplayer, nullptr);
    Variant timeout = CallEngine(multiplayer, "SceneMultiplayer", "get_auth_timeout");
    Variant relay = CallEngine(multiplayer, "SceneMultiplayer", "is_server_relay_enabled");
    EXPECT_EQ(timeout.as<double>(), 3.0);
    EXPECT_TRUE(relay.as<bool>());
    fakeengine::Object* spawner = Add("MultiplayerSpawner", U"Spawner");
    Variant unused = CallEngine(spawner, "Node", "set_multiplayer_authority", {Integer(7)});
    fakeengine::variant_destroy(unused, "net test");
    const std::size_t before = Errors().size();
    Variant made = CallEngine(spawner, "MultiplayerSpawner", "spawn", {Variant{}});
    EXPECT_EQ(fakeengine::variant_object(made), nullptr);
    fakeengine::variant_destroy(made, "net test");
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), before + 1);
    EXPECT_EQ(errors.back(),
              "Condition \"!is_multiplayer_authority()\" is true. Returning: nullptr");
    EXPECT_EQ(engine().scene->node(spawner)->children.size(), 0u);
}

// One rule for every game test: offline, a configured method returns OK and sends nothing;
// the error rows hold as online; every call is recorded.
TEST_F(NetOffline, RpcTable) {
    fakeengine::Object* node = Add("Node3D", U"Pawn");
    Configure(node, "hit", fakeengine::rpc_mode::authority);
    fakeengine::Object* loose = Loose("Node3D");
    Configure(loose, "hit", fakeengine::rpc_mode::authority);
    struct Case {
        const char* what;
        fakeengine::Object* node;
        const char* method;
        std::int64_t target;
        std::int64_t peer_status; // -1: the default offline peer
        std::int64_t result;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"configured", node, "hit", 0, -1, 0, ""},
        {"configured to the server", node, "hit", 1 + 1, -1, 0, ""},
        {"unconfigured", node, "miss", 0, -1, 31,
         "Unable to get the RPC configuration for the function \"miss\" at path: "
         "\"/root/Pawn\". This happens when the method is missing or not marked for RPCs in "
         "the local script."},
        {"outside the tree", loose, "hit", 0, -1, 3,
         "Condition \"!is_inside_tree()\" is true. Returning: ERR_UNCONFIGURED"},
        {"connecting", node, "hit", 0, fakeengine::connection::connecting, 27,
         "Trying to call an RPC via a multiplayer peer which is not connected."},
        {"connected ENet, no host", node, "hit", 0, fakeengine::connection::connected, 0, ""},
    };
    for (const Case& item : cases) {
        if (item.peer_status >= 0) {
            ASSERT_NE(session->install_enet_peer(item.peer_status, 40), nullptr);
        }
        const std::size_t errors_before = Errors().size();
        const std::size_t calls_before = session->rpc_calls().size();
        EXPECT_EQ(Rpc(item.node, item.method, {Integer(5), Utf8Text("x")}, item.target),
                  item.result)
            << item.what;
        std::vector<std::string> errors = Errors();
        if (item.error.empty()) {
            EXPECT_EQ(errors.size(), errors_before) << item.what;
        } else {
            ASSERT_EQ(errors.size(), errors_before + 1) << item.what;
            EXPECT_EQ(errors.back(), item.error) << item.what;
        }
        ASSERT_EQ(session->rpc_calls().size(), calls_before + 1) << item.what;
        const fakeengine::RpcCall& call = session->rpc_calls().back();
        EXPECT_EQ(call.method, item.method);
        EXPECT_EQ(call.target, item.target);
        EXPECT_EQ(call.result, item.result);
        EXPECT_EQ(call.arguments_text, "5, \"x\"");
        EXPECT_EQ(call.path, item.node == node ? "/root/Pawn" : "");
        EXPECT_EQ(call.frame, engine().frame);
    }
    EXPECT_TRUE(session->net_log().empty()) << "nothing is sent offline";
    Free(loose);
}

TEST_F(NetOffline, NullPeerIsUnconfigured) {
    fakeengine::Object* node = Add("Node3D", U"Pawn");
    Configure(node, "hit", fakeengine::rpc_mode::authority);
    Variant multiplayer = CallEngine(engine().scene->tree(), "SceneTree", "get_multiplayer");
    fakeengine::Network& network = *engine().network;
    network.set_peer(*network.multiplayer_state(fakeengine::variant_object(multiplayer)), nullptr);
    EXPECT_EQ(Rpc(node, "hit", {}), 3);
    EXPECT_EQ(Errors().back(), "Trying to call an RPC while no multiplayer peer is active.");
    fakeengine::variant_destroy(multiplayer, "net test");
}

TEST_F(NetOffline, CallLocalRunsHereWithOwnSenderId) {
    fakeengine::Object* node = Add("Node3D", U"Pawn");
    Configure(node, "set_name", fakeengine::rpc_mode::any_peer, true);
    EXPECT_EQ(Rpc(node, "set_name", {Utf8Text("Renamed")}), 0);
    EXPECT_NE(session->node_at(U"/root/Renamed"), nullptr);
    // Not call_local: nothing runs here.
    Configure(node, "hide", fakeengine::rpc_mode::any_peer, false);
    EXPECT_EQ(Rpc(node, "hide", {}), 0);
    Variant visible = CallEngine(node, "Node3D", "is_visible");
    EXPECT_TRUE(visible.as<bool>());
}

// With the trace on, a call that arrives is one log line with its arguments; a refused one is
// only the engine's error.
TEST_F(NetOffline, TracedCallsAreLogLinesWithTheirArguments) {
    engine().options.net_trace = true;
    fakeengine::Object* node = Add("Node3D", U"Pawn");
    Configure(node, "hide", fakeengine::rpc_mode::authority);
    Configure(node, "set_visible", fakeengine::rpc_mode::any_peer);
    auto traced = [this] {
        std::vector<std::string> lines;
        for (const fakeengine::LogEntry& entry : session->log()) {
            if (entry.kind == "print" && entry.message.starts_with("net: ")) {
                lines.push_back(entry.message);
            }
        }
        return lines;
    };
    session->deliver_rpc(node, "hide", {}, 7);
    EXPECT_TRUE(traced().empty());
    Variant flag{};
    fakeengine::variant_set_boolean(flag, false);
    session->deliver_rpc(node, "set_visible", {&flag}, 7);
    ASSERT_EQ(traced().size(), 1u);
    EXPECT_EQ(traced()[0], "net: receive set_visible /root/Pawn from 7 (false)");
}

// The record of a call sent and the log of one received name the node by its path in UTF-8,
// names outside ASCII and a rename included.
TEST_F(NetOffline, CallsRecordTheNodePathAsUtf8) {
    fakeengine::Object* level = Add("Node3D", U"Level");
    fakeengine::Object* towers = Add("Node3D", U"T\u00fcrme", level);
    struct Case {
        fakeengine::Object* node;
        std::string path;
    };
    const std::vector<Case> cases = {
        {Add("Node3D", U"Pawn", level), "/root/Level/Pawn"},
        {towers, "/root/Level/T\xC3\xBCrme"},
        {Add("Node3D", U"\u5854", towers), "/root/Level/T\xC3\xBCrme/\xE5\xA1\x94"},
    };
    for (const Case& item : cases) {
        Configure(item.node, "show", fakeengine::rpc_mode::any_peer);
        ASSERT_EQ(Rpc(item.node, "show", {}), 0) << item.path;
        EXPECT_EQ(session->rpc_calls().back().path, item.path);
        session->deliver_rpc(item.node, "show", {}, 7);
        ASSERT_FALSE(session->net_log().empty()) << item.path;
        EXPECT_EQ(session->net_log().back().path, item.path);
    }
    engine().scene->set_name(level, U"Stage");
    ASSERT_EQ(Rpc(cases[0].node, "show", {}), 0);
    EXPECT_EQ(session->rpc_calls().back().path, "/root/Stage/Pawn");
    session->deliver_rpc(cases[0].node, "show", {}, 7);
    EXPECT_EQ(session->net_log().back().path, "/root/Stage/Pawn");
}

TEST_F(NetOffline, DeliverRpcChecksModeAgainstTheSender) {
    fakeengine::Object* node = Add("Node3D", U"Pawn");
    Configure(node, "hide", fakeengine::rpc_mode::authority);
    Configure(node, "show", fakeengine::rpc_mode::any_peer);
    session->deliver_rpc(node, "hide", {}, 7);
    EXPECT_EQ(Errors().back(), "RPC 'hide' is not allowed on node /root/Pawn from: 7. Mode is "
                               "\"authority\", authority is 1.");
    Variant visible = CallEngine(node, "Node3D", "is_visible");
    EXPECT_TRUE(visible.as<bool>());
    session->deliver_rpc(node, "hide");
    Variant hidden = CallEngine(node, "Node3D", "is_visible");
    EXPECT_FALSE(hidden.as<bool>());
    session->deliver_rpc(node, "show", {}, 7);
    Variant shown = CallEngine(node, "Node3D", "is_visible");
    EXPECT_TRUE(shown.as<bool>());
    // A refused call logs the engine's call error.
    Variant extra = Integer(1);
    session->deliver_rpc(node, "show", {&extra}, 7);
    EXPECT_EQ(Errors().back(),
              "RPC - 'Node3D::show': Method expected 0 argument(s), but called with 1.");
    EXPECT_EQ(session->net_log().size(), 3u);
    EXPECT_EQ(session->net_log().back().sender, 7);
    session->clear_failures(); // the strict engine reported the over-long call itself
}

TEST_F(NetOffline, InstalledPeerAnswersRoundTrip) {
    fakeengine::Object* peer = session->install_enet_peer(fakeengine::connection::connected, 42);
    ASSERT_NE(peer, nullptr);
    const fakeengine::PeerState* state = engine().network->peer_state(peer);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->status, fakeengine::connection::connected);
    EXPECT_EQ(engine().network->round_trip(*state), 42);
    Variant multiplayer = CallEngine(engine().scene->tree(), "SceneTree", "get_multiplayer");
    Variant id =
        CallEngine(fakeengine::variant_object(multiplayer), "MultiplayerAPI", "get_unique_id");
    EXPECT_GE(id.as<std::int64_t>(), 2) << "a connected client is not the server";
    fakeengine::variant_destroy(multiplayer, "net test");
}

// The host keeps its packet peers referenced while they live: a game that lets go of the one
// get_peer gave it must find the same live object by id on a later frame and get it again.
TEST_F(NetOffline, InstalledPeerKeepsItsPacketPeerAfterTheGameReleasesIt) {
    fakeengine::Object* peer = session->install_enet_peer(fakeengine::connection::connected, 42);
    ASSERT_NE(peer, nullptr);
    Variant first = CallEngine(peer, "ENetMultiplayerPeer", "get_peer", {Integer(1)});
    fakeengine::Object* packet_peer = fakeengine::variant_object(first);
    ASSERT_NE(packet_peer, nullptr);
    const std::uint64_t id = packet_peer->id;
    fakeengine::variant_destroy(first, "net test");
    session->frame();
    EXPECT_EQ(engine().objects.find(id), packet_peer) << "the packet peer was freed under its host";
    Variant again = CallEngine(peer, "ENetMultiplayerPeer", "get_peer", {Integer(1)});
    fakeengine::Object* same = fakeengine::variant_object(again);
    ASSERT_NE(same, nullptr) << "get_peer handed out a freed object";
    EXPECT_EQ(same->id, id);
    Variant rtt = CallEngine(same, "ENetPacketPeer", "get_statistic", {Integer(5)});
    EXPECT_EQ(rtt.as<double>(), 42.0);
    // The two round-trip statistics come from the peer, any other is 0; a float argument is
    // converted as the engine converts it.
    Variant five_as_real{};
    fakeengine::variant_set_real(five_as_real, 5.0);
    const std::vector<std::pair<Variant, double>> statistics = {
        {Integer(3), 42.0}, {Integer(0), 0.0}, {Integer(4), 0.0}, {five_as_real, 42.0}};
    for (const auto& [which, expected] : statistics) {
        Variant value = CallEngine(same, "ENetPacketPeer", "get_statistic", {which});
        EXPECT_EQ(value.as<double>(), expected) << which.type;
    }
    fakeengine::variant_destroy(again, "net test");
}

} // namespace

namespace {

TEST_F(NetOffline, SpawnableScenesAndReplicationConfigsKeepTheirEntries) {
    fakeengine::Object* spawner = Add("MultiplayerSpawner", U"Spawner");
    for (const char* scene : {"res://enemy.tscn", "res://tower.tscn"}) {
        Variant unused =
            CallEngine(spawner, "MultiplayerSpawner", "add_spawnable_scene", {Utf8Text(scene)});
        fakeengine::variant_destroy(unused, "net test");
    }
    Variant count = CallEngine(spawner, "MultiplayerSpawner", "get_spawnable_scene_count");
    EXPECT_EQ(count.as<std::int64_t>(), 2);
    Variant second = CallEngine(spawner, "MultiplayerSpawner", "get_spawnable_scene", {Integer(1)});
    EXPECT_EQ(fakeengine::string_text(second.data, "net test"), U"res://tower.tscn");
    fakeengine::variant_destroy(second, "net test");
    Variant beyond = CallEngine(spawner, "MultiplayerSpawner", "get_spawnable_scene", {Integer(2)});
    fakeengine::variant_destroy(beyond, "net test");
    EXPECT_EQ(Errors().back(), "Index p_idx = 2 is out of bounds (tracked_scenes.size() = 2).");
    Variant cleared = CallEngine(spawner, "MultiplayerSpawner", "clear_spawnable_scenes");
    Variant none = CallEngine(spawner, "MultiplayerSpawner", "get_spawnable_scene_count");
    EXPECT_EQ(none.as<std::int64_t>(), 0);

    fakeengine::Object* config =
        engine().construct(*engine().find_class("SceneReplicationConfig"), "net test");
    Variant added =
        CallEngine(config, "SceneReplicationConfig", "add_property", {Path(U".:coordinates")});
    Variant has =
        CallEngine(config, "SceneReplicationConfig", "has_property", {Path(U".:coordinates")});
    EXPECT_TRUE(has.as<bool>());
    Variant spawn = CallEngine(config, "SceneReplicationConfig", "property_get_spawn",
                               {Path(U".:coordinates")});
    EXPECT_TRUE(spawn.as<bool>());
    Variant on_change{};
    fakeengine::variant_set_integer(on_change, 2);
    Variant set = CallEngine(config, "SceneReplicationConfig", "property_set_replication_mode",
                             {Path(U".:coordinates"), on_change});
    Variant mode = CallEngine(config, "SceneReplicationConfig", "property_get_replication_mode",
                              {Path(U".:coordinates")});
    EXPECT_EQ(mode.as<std::int64_t>(), 2);
    Variant properties = CallEngine(config, "SceneReplicationConfig", "get_properties");
    protocol::Value listed;
    fakeengine::to_wire(properties, listed);
    ASSERT_EQ(listed.items.size(), 1u);
    EXPECT_EQ(listed.items[0].text, ".:coordinates");
    fakeengine::variant_destroy(properties, "net test");
    Variant missing = CallEngine(config, "SceneReplicationConfig", "property_get_spawn",
                                 {Path(U"Pawn:position")});
    EXPECT_FALSE(missing.as<bool>());
    fakeengine::object_unreference(config, "net test");
    (void)cleared;
    (void)added;
    (void)set;
}

} // namespace

namespace {

// What the game writes to standard output itself reaches the output and the tap's lines, the
// last one without its line break too, and standard output is the same afterwards.
TEST(NetOutputTap, EveryLineReachesBothTheOutputAndTheTap) {
    std::vector<std::string> lines;
    fakeengine::OutputTap tap;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(tap.start([&lines](std::string line) { lines.push_back(std::move(line)); }));
    std::fputs("INFO Connecting\n\"srvURL\": \"localhost\"\nno break", stdout);
    std::fflush(stdout);
    tap.stop();
    std::fputs("after\n", stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines, (std::vector<std::string>{"INFO Connecting", "\"srvURL\": \"localhost\"",
                                               "no break"}));
    EXPECT_EQ(out, "INFO Connecting\n\"srvURL\": \"localhost\"\nno breakafter\n");
}

TEST(NetCommandLine, NetOptionsAreReadAndCheckedForm) {
    fakeengine::CommandLine line = fakeengine::parse_command_line(
        {"fakeengine", "--net-map", "4269=50123", "--net-host-map", "game.example=127.0.0.1",
         "--net-timeout-ms", "250", "--frame-sleep-ms", "2", "--net-trace", "--report-frames"});
    EXPECT_EQ(line.error, "");
    EXPECT_TRUE(line.options.net_trace);
    EXPECT_TRUE(line.options.report_frames);
    const fakeengine::CommandLine plain = fakeengine::parse_command_line({"fakeengine"});
    EXPECT_FALSE(plain.options.net_trace);
    EXPECT_FALSE(plain.options.report_frames);
    EXPECT_EQ(line.options.net_map.at(4269), 50123);
    EXPECT_EQ(line.options.net_host_map.at("game.example"), "127.0.0.1");
    EXPECT_EQ(line.options.net_timeout_ms, 250);
    EXPECT_EQ(line.options.frame_sleep_ms, 2);
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"fakeengine", "--net-map", "4269"}, "--net-map needs asked=given, not \"4269\""},
        {{"fakeengine", "--net-map", "4269=0"}, "--net-map needs two ports, not \"4269=0\""},
        {{"fakeengine", "--net-timeout-ms", "-1"},
         "--net-timeout-ms needs milliseconds, not \"-1\""},
        {{"fakeengine", "--frame-sleep-ms"}, "--frame-sleep-ms needs a value"},
    };
    for (const auto& [arguments, error] : refused) {
        EXPECT_EQ(fakeengine::parse_command_line(arguments).error, error);
    }
}

} // namespace
} // namespace offline_cases
