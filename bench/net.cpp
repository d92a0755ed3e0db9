// Benchmarks of the multiplayer stand-in: receiving one RPC against calling the same method,
// one frame of synchronizer updates for 200 enemies against one, and an RPC round trip through
// the stand-in and the server core against a raw ENet echo.
#include "core/net.h"

#include "core/builtins.h"
#include "core/enet_library.h"
#include "core/server.h"
#include "internal/gdextension/exports.h"
#include "ratio.h"
#include "testing.h"

#include <atomic>
#include <chrono>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace {

namespace protocol = fakeserver::protocol;
using fakeengine::Variant;

// Both statics are set up on the first call only: load, then initialize, then start. Later calls
// return the same running session, so nodes added by one benchmark are still in the tree for the
// next. A refused load ends the process, since nothing here can run without the library.
fakeengine::testing::Session& Started() {
    static fakeengine::testing::Session session;
    static const bool started = [] {
        if (!session.load(&gd::gdextension::gd_extension_init)) {
            std::fprintf(stderr, "the stand-in refused the library\n");
            std::exit(1);
        }
        session.initialize();
        session.start();
        return true;
    }();
    (void)started;
    return session;
}

fakeengine::Object* AddNode(std::string_view class_name, std::u32string_view name,
                            fakeengine::Object* parent) {
    // The class must be one the engine knows, because the lookup result is dereferenced unchecked.
    // The name is set before the node joins its parent, and messages later find the node by the
    // path of these names, such as Level/Enemy0/Sync.
    fakeengine::Engine& engine = Started().engine();
    fakeengine::Object* node = engine.construct(*engine.find_class(class_name), "bench");
    engine.scene->set_name(node, name);
    engine.scene->add_child(parent, node, false, 0);
    return node;
}

void ConfigureRpc(fakeengine::Object* node, std::string_view method, std::int64_t mode) {
    protocol::Value dictionary;
    dictionary.type = protocol::Type::Dictionary;
    dictionary.entries = {
        {protocol::Value::from_string("rpc_mode"), protocol::Value::from_int(mode)},
        {protocol::Value::from_string("transfer_mode"), protocol::Value::from_int(2)},
        {protocol::Value::from_string("call_local"), protocol::Value::from_bool(false)},
        {protocol::Value::from_string("channel"), protocol::Value::from_int(2)},
    };
    // The configuration is written straight into the node's property slot, one slot per method,
    // for example rpc_config/hide. Configuring the same method again reuses its slot.
    Variant& slot = node->properties["rpc_config/" + std::string(method)];
    fakeengine::from_wire(dictionary, slot);
}

// The node every benchmark works on, with "hide" and "show" configured.
fakeengine::Object* Target() {
    // Made once, however often the benchmarks run, so the path Target keeps naming this one node.
    // Its two configured methods are numbered in sorted order: hide is 0x8000 and show is 0x8001,
    // the ids written into the messages below.
    static fakeengine::Object* node = [] {
        fakeengine::Object* made = AddNode("Node3D", U"Target", Started().root());
        // hide may be called by the node's authority only, which suits messages whose source is
        // the server, peer 1. show is open to any peer.
        ConfigureRpc(made, "hide", fakeengine::rpc_mode::authority);
        ConfigureRpc(made, "show", fakeengine::rpc_mode::any_peer);
        return made;
    }();
    return node;
}

// Keeps the records of a long run from growing without bound.
void Trim(fakeengine::Network& network) {
    if (network.log.size() > 4096) {
        network.log.clear();
    }
    if (network.calls.size() > 4096) {
        network.calls.clear();
    }
}

void BM_RpcDispatch(benchmark::State& state) {
    fakeengine::Object* node = Target();
    fakeengine::Network& network = *Started().engine().network;
    // Fetched before the loop for its effect on the network; the returned object is not needed
    // here.
    network.tree_multiplayer();
    protocol::Message message;
    message.source = 1;
    message.kind = protocol::Kind::Rpc;
    message.path = "Target";
    message.id = 0x8000; // "hide", first of the sorted names
    message.name = "hide";
    // Encoded once, so the loop times receiving the packet and calling the method, not building
    // the message.
    const std::vector<std::uint8_t> packet = protocol::encode_message(message);
    for (auto _ : state) {
        network.receive_packet(packet);
        Trim(network);
    }
    benchmark::DoNotOptimize(node->properties.size());
}
BENCHMARK(BM_RpcDispatch);

void BM_ObjectCall(benchmark::State& state) {
    fakeengine::Object* node = Target();
    fakeengine::Engine& engine = Started().engine();
    // The interned name is a reference owned by this function. It has to outlive the loop, which
    // builds a callable from it each time, and is released after it.
    fakeengine::NameEntry* name = engine.names.intern(U"hide", false);
    for (auto _ : state) {
        // These bytes are the storage of one Callable. Each iteration makes, calls and destroys it
        // along with the result, so nothing piles up over a long run.
        unsigned char native[16] = {};
        fakeengine::callable_make_method(native, node->id, name, "bench");
        Variant result{};
        gd::gdextension::CallError error{};
        fakeengine::callable_call(native, nullptr, 0, result, error, "bench");
        fakeengine::native_destroy(fakeengine::CallableType, native, "bench");
        fakeengine::variant_destroy(result, "bench");
    }
    engine.names.release(name, "bench");
}
BENCHMARK(BM_ObjectCall);

// Enemies each with a synchronizer; one frame delivers one update to each.
std::vector<std::vector<std::uint8_t>> SyncPackets(int enemies) {
    // The level and the count outlive the call, because the benchmark library may enter
    // BM_SyncFrame several times per argument. Only missing enemies are added: a call for 1 makes
    // Enemy0, a later call for 200 adds Enemy1 to Enemy199, and another call for 1 adds none and
    // addresses Enemy0 alone.
    static fakeengine::Object* level = AddNode("Node3D", U"Level", Started().root());
    static int made = 0;
    for (; made < enemies; ++made) {
        std::u32string name = U"Enemy" + fakeengine::from_utf8(std::to_string(made));
        fakeengine::Object* enemy = AddNode("Node3D", name, level);
        AddNode("MultiplayerSynchronizer", U"Sync", enemy);
    }
    // One frame's updates travel in one batch, as the server sends them.
    protocol::Message batch;
    batch.source = 1;
    batch.kind = protocol::Kind::SyncBatch;
    for (int index = 0; index < enemies; ++index) {
        protocol::Message message;
        message.kind = protocol::Kind::Sync;
        message.path = "Level/Enemy" + std::to_string(index) + "/Sync";
        message.sequence = 1;
        message.state = {
            {".:position", protocol::Value::from_reals(protocol::Type::Vector3, {1, 2, 3})}};
        batch.batch.push_back(std::move(message));
    }
    // The result holds a single packet whatever the number of enemies, so the ratio compares one
    // large batch with one small one.
    return {protocol::encode_message(batch)};
}

void BM_SyncFrame(benchmark::State& state) {
    const auto packets = SyncPackets(static_cast<int>(state.range(0)));
    fakeengine::Network& network = *Started().engine().network;
    network.tree_multiplayer();
    for (auto _ : state) {
        for (const auto& packet : packets) {
            network.receive_packet(packet);
        }
        Trim(network);
        // Trim leaves the signal records alone, so they are bounded here in the same way.
        if (network.signals.size() > 4096) {
            network.signals.clear();
        }
    }
}
// The argument becomes part of the reported name, BM_SyncFrame/1 and BM_SyncFrame/200, which the
// ratio table in main has to match exactly.
BENCHMARK(BM_SyncFrame)->Arg(1)->Arg(200);

// An RPC to the server, answered by an RPC back, through the stand-in's client and the core.
void BM_LoopbackRpcRoundTrip(benchmark::State& state) {
    fakeengine::testing::Session& session = Started();
    fakeengine::Network& network = *session.engine().network;
    fakeengine::Object* node = Target();
    fakeserver::Server server{fakeserver::ServerOptions{}};
    // Every message is answered with a call of hide on the path it came with. The answer therefore
    // reaches the node that sent show, and hide accepts it because it comes from the server.
    server.on_message = [](fakeserver::Server& self, std::int32_t peer,
                           const protocol::Message& message) {
        protocol::Message answer;
        answer.kind = protocol::Kind::Rpc;
        answer.path = message.path;
        answer.id = 0x8000;
        answer.name = "hide";
        self.send(peer, std::move(answer));
    };
    if (!server.start()) {
        state.SkipWithError("server did not start");
        return;
    }
    fakeengine::Object* multiplayer = network.tree_multiplayer();
    fakeengine::Engine& engine = session.engine();
    fakeengine::Object* peer = engine.construct(*engine.find_class("ENetMultiplayerPeer"), "bench");
    network.create_client(peer, U"127.0.0.1", server.port(), 0, 0, 0, 0);
    // The multiplayer takes over the made peer's first reference.
    network.set_peer(*network.multiplayer_state(multiplayer), peer);
    fakeengine::PeerState* client = network.peer_state(peer);
    // The connection only advances while the network is polled, so the wait polls in a loop and
    // gives up after five seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (client->status != fakeengine::connection::connected &&
           std::chrono::steady_clock::now() < deadline) {
        network.poll();
    }
    if (client->status != fakeengine::connection::connected) {
        state.SkipWithError("no connection");
        server.stop();
        return;
    }
    for (auto _ : state) {
        // The size is read again in every iteration, so a clearing by Trim at the end of the last
        // one cannot upset the wait. Two new records end it, the sent call and the received
        // answer: with 10 before, the loop polls until there are 12.
        const std::size_t before = network.log.size();
        network.rpc(node, U"show", 1, {});
        // The answer arrives as a logged receive.
        while (network.log.size() < before + 2) {
            network.poll();
        }
        Trim(network);
    }
    server.stop();
    network.close_peer(peer);
    // An offline peer replaces the closed one, so the shared session is left usable for whatever
    // runs next, including another run of this benchmark with its own server and client.
    fakeengine::Object* offline =
        engine.construct(*engine.find_class("OfflineMultiplayerPeer"), "bench");
    network.set_peer(*network.multiplayer_state(multiplayer), offline);
}
BENCHMARK(BM_LoopbackRpcRoundTrip);

// The same exchange with bare ENet: a packet of the same size echoed by a thread.
void BM_EnetEcho(benchmark::State& state) {
    // Declared first, so it is destroyed last, after both hosts are gone.
    fakeserver::EnetHold hold;
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    // Port 0 lets the system pick a free port. getsockname reads the choice back below, and ntohs
    // turns it into the host byte order ENet expects in an address.
    address.port = 0;
    ENetHost* echo = enet_host_create(&address, 1, 4, 0, 0);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(echo->socket, reinterpret_cast<sockaddr*>(&bound), &length);
    std::atomic<bool> stop{false};
    std::thread server([&] {
        while (!stop) {
            // Each wait lasts at most a millisecond, so the thread soon notices the stop flag even
            // when no packet arrives.
            ENetEvent event{};
            if (enet_host_service(echo, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
                // Sending hands the received packet back to ENet, which frees it when done, so it
                // must not be destroyed here. The client keeps the packets it receives and
                // destroys them itself.
                enet_peer_send(event.peer, event.channelID, event.packet); // echoed as it came
            }
        }
    });
    ENetHost* client = enet_host_create(nullptr, 1, 4, 0, 0);
    ENetAddress remote{};
    enet_address_set_host_ip(&remote, "127.0.0.1");
    remote.port = ntohs(bound.sin_port);
    ENetPeer* peer = enet_host_connect(client, &remote, 4, 0);
    bool connected = false;
    // At most 5000 waits of one millisecond, about the same five seconds the loopback benchmark
    // allows.
    for (int round = 0; round < 5000 && !connected; ++round) {
        ENetEvent event{};
        connected =
            enet_host_service(client, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT;
    }
    protocol::Message message;
    message.kind = protocol::Kind::Rpc;
    message.path = "Target";
    message.id = 0x8001;
    message.name = "show";
    const std::vector<std::uint8_t> bytes = protocol::encode_message(message);
    for (auto _ : state) {
        // Checked inside the loop because the library wants a skipped benchmark to leave it at
        // once. Breaking out still runs the clean-up below.
        if (!connected) {
            state.SkipWithError("no connection");
            break;
        }
        // ENet takes ownership of a sent packet, so each iteration needs a new one. Channel 2 is
        // the one ConfigureRpc sets and lies within the four channels both hosts open.
        enet_peer_send(peer, 2,
                       enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        bool answered = false;
        while (!answered) {
            ENetEvent event{};
            // Sending only queues the packet; servicing the host puts it on the wire. The zero
            // timeout polls without sleeping, so no wait interval is added to the measured time.
            if (enet_host_service(client, &event, 0) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
                answered = true;
            }
        }
    }
    // The thread uses the echo host, so it has to be stopped and joined before that host is
    // destroyed.
    stop = true;
    server.join();
    enet_peer_disconnect_now(peer, 0);
    enet_host_destroy(client);
    enet_host_destroy(echo);
}
BENCHMARK(BM_EnetEcho);

} // namespace

int main(int argc, char** argv) {
    const int status = bench::RunWithRatios(
        argc, argv,
        {{"rpc_dispatch_over_object_call", "BM_RpcDispatch", "BM_ObjectCall"},
         {"sync_200_over_1", "BM_SyncFrame/200", "BM_SyncFrame/1"},
         {"loopback_rpc_roundtrip_over_enet_echo", "BM_LoopbackRpcRoundTrip", "BM_EnetEcho"}});
    // The library is shut down here, in order, not from an exit handler.
    fakeengine::testing::Session& session = Started();
    session.finish();
    session.deinitialize();
    session.unload();
    return status;
}
