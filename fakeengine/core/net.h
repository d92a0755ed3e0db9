// The engine's multiplayer surface: peers (offline and ENet client), the scene multiplayer with
// authentication, RPCs with their configuration cache, spawners and synchronizers, polled once a
// frame at the start of the process step.
#pragma once

#include "core/objects.h"
#include "protocol/message.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetPacket ENetPacket;

namespace fakeengine {

class Engine;

// MultiplayerPeer.ConnectionStatus and TransferMode, MultiplayerAPI.RPCMode.
namespace connection {
constexpr std::int64_t disconnected = 0;
constexpr std::int64_t connecting = 1;
constexpr std::int64_t connected = 2;
} // namespace connection
namespace transfer {
constexpr std::int64_t unreliable = 0;
constexpr std::int64_t unreliable_ordered = 1;
constexpr std::int64_t reliable = 2;
} // namespace transfer
namespace rpc_mode {
constexpr std::int64_t disabled = 0;
constexpr std::int64_t any_peer = 1;
constexpr std::int64_t authority = 2;
} // namespace rpc_mode

// Error codes the multiplayer surface gives back.
namespace net_error {
constexpr std::int64_t ok = 0;
constexpr std::int64_t unconfigured = 3;
constexpr std::int64_t already_in_use = 22;
constexpr std::int64_t cant_create = 20;
constexpr std::int64_t cant_resolve = 26;
constexpr std::int64_t connection_error = 27;
constexpr std::int64_t invalid_parameter = 31;
constexpr std::int64_t unavailable = 2;
} // namespace net_error

// One Node.rpc or rpc_id call, whatever its outcome.
struct RpcCall {
    std::int64_t frame = 0;
    std::string path; // the node's absolute path ("" outside the tree)
    std::string method;
    std::vector<fakeserver::protocol::Value> arguments;
    std::string arguments_text; // as describe() shows them, comma-separated
    std::int64_t target = 0;    // 0: every peer
    std::int64_t result = 0;    // the Error returned
};

// One RPC or replication message sent or received.
struct NetLogEntry {
    std::int64_t frame = 0;
    std::string direction; // "send", "receive"
    std::string path;
    std::string name;
    std::int64_t id = 0;
    std::int64_t channel = 0;
    std::int64_t mode = 0;
    std::int64_t sender = 0;
};

// One method's RPC configuration, as Node.rpc_config gave it.
struct RpcConfig {
    std::int64_t mode = rpc_mode::authority;
    std::int64_t transfer_mode = transfer::reliable;
    bool call_local = false;
    std::int64_t channel = 0;
};

struct PeerState {
    bool enet = false;
    std::int32_t unique_id = 1;
    std::int64_t status = connection::connected;
    std::int64_t target_peer = 0;
    std::int64_t transfer_mode = transfer::reliable;
    std::int64_t transfer_channel = 0;
    std::int64_t channel_count = 0; // user channels; 0 means ENet's maximum
    bool installed = false;         // made by a test hook: no host, statistics given
    std::int64_t installed_rtt = 0;
    ENetHost* host = nullptr;
    ENetPeer* server = nullptr;
    bool hello = false;            // the server told the id
    Object* packet_peer = nullptr; // ENetPacketPeer of the server, made on first get_peer
};

struct MultiplayerState {
    Object* object = nullptr; // the SceneMultiplayer
    Object* peer = nullptr;   // holds one reference
    std::u32string root_path;
    bool server_relay = true;
    Variant auth_callback{};
    double auth_timeout = 3.0;
    std::int32_t remote_sender = 0;
    std::vector<std::int32_t> peers;
    bool authenticating = false;
    bool local_done = false;
    bool remote_done = false;
    double auth_started = 0;
    std::int64_t last_status = connection::disconnected;
};

// Every ENet packet the stand-in made or took from ENet, alive until ENet or the stand-in frees
// it: a received packet the stand-in forgets to free, or a sent one still queued when its host
// is gone, shows in the leak report with its direction, peer and channel. A packet's record
// rides on the packet itself (its user data and free callback), so tracking makes no
// allocation once the pool of records has grown to the traffic in flight. Main thread only, as
// ENet is serviced there.
class PacketLedger {
public:
    PacketLedger() = default;
    ~PacketLedger();
    PacketLedger(const PacketLedger&) = delete;
    PacketLedger& operator=(const PacketLedger&) = delete;

    // Starts tracking `packet`, which must have no free callback of its own yet.
    void track(ENetPacket* packet, bool received, std::int32_t peer, std::uint8_t channel);
    std::size_t live() const noexcept { return live_; }
    // One line per direction, peer and channel with live packets, with their count.
    std::vector<std::string> leaks() const;

private:
    struct Record {
        PacketLedger* ledger = nullptr;
        ENetPacket* packet = nullptr; // null while the record is free
        std::int32_t peer = 0;
        std::uint8_t channel = 0;
        bool received = false;
        std::uint64_t serial = 0;
    };
    static void freed(ENetPacket* packet);
    std::deque<Record> records_; // addresses stay put as it grows
    std::vector<Record*> free_;
    std::size_t live_ = 0;
    std::uint64_t serial_ = 0;
};

class Network {
public:
    explicit Network(Engine& engine);
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // The tree's multiplayer: a SceneMultiplayer over an OfflineMultiplayerPeer until replaced.
    Object* tree_multiplayer();
    void set_tree_multiplayer(Object* multiplayer);
    // Reads every peer's traffic once; called at the start of each process step.
    void poll();
    // One packet as if the server had sent it to the tree's multiplayer.
    void receive_packet(std::span<const std::uint8_t> bytes);
    // Drops the tree's multiplayer and every host, before the leak report.
    void shutdown();
    // ENet hosts and peers still open, one line each, and the packets never freed, for the
    // leak report.
    std::vector<std::string> leaks() const;
    // Called while the engine destroys an object: its peer or multiplayer state goes with it.
    void release(Object* object);

    PeerState* peer_state(const Object* peer);
    PeerState& make_peer(Object* peer, bool enet);
    MultiplayerState* multiplayer_state(const Object* multiplayer);
    MultiplayerState& make_multiplayer(Object* multiplayer);
    void set_peer(MultiplayerState& state, Object* peer);

    // Node.rpc and rpc_id: the error code, recorded in `calls`.
    std::int64_t rpc(Object* node, std::u32string_view method, std::int64_t target,
                     std::span<const Variant* const> arguments);
    // The receive path of a call from `sender`: configuration, mode, conversion, call.
    void receive_rpc(Object* node, std::string_view method, std::int64_t id,
                     std::span<const Variant* const> arguments, std::int32_t sender);
    // Installs an ENet peer with that status and round-trip time and no host.
    Object* install_enet_peer(std::int64_t status, std::int64_t round_trip);

    std::int64_t create_client(Object* peer, std::u32string_view address, std::int64_t port,
                               std::int64_t channel_count, std::int64_t in_bandwidth,
                               std::int64_t out_bandwidth, std::int64_t local_port);
    void close_peer(Object* peer);
    // ENet's round-trip time of the server peer (the last measured one when `last`); an
    // installed peer gives its given value.
    std::int64_t round_trip(const PeerState& state, bool last = true) const;
    // Both sides completed authentication: the connection is made.
    void complete(MultiplayerState& state, PeerState& peer);

    std::int64_t authority(const Object* node) const;
    void set_authority(Object* node, std::int64_t id, bool recursive);
    // The node's configured names, sorted (an RPC id is its name's index | 0x8000), and the
    // configuration of one; both from a cache that Node.rpc_config clears for its node.
    const std::vector<std::string>& rpc_names(const Object* node) const;
    std::optional<RpcConfig> rpc_config(const Object* node, std::string_view method) const;
    void forget_rpc_config(const Object* node);
    // The node at a path below `root`, remembered between messages.
    Object* resolve_path(Object* root, const std::string& path);
    // Whether the synchronizers under `node` hide it from `peer`.
    bool hidden_from(Object* node, std::int32_t peer);

    std::vector<RpcCall> calls;
    std::vector<NetLogEntry> log;
    // Every multiplayer, spawner and synchronizer signal, as "name(arguments)", in order.
    std::vector<std::string> signals;
    std::vector<std::int64_t> asked_ports; // ports create_client was asked for
    PacketLedger packets;

private:
    // The engine class every synchronizer update is checked against, looked up once.
    const ClassInfo* synchronizer_class();
    const ClassInfo* synchronizer_class_ = nullptr;
    const ClassInfo* node3d_class();
    const ClassInfo* node3d_class_ = nullptr;
    MultiplayerState* active();
    void poll_peer(MultiplayerState& state, PeerState& peer);
    void receive(MultiplayerState& state, PeerState& peer, std::span<const std::uint8_t> bytes);
    void connected_to_host(MultiplayerState& state, PeerState& peer);
    void lost_host(MultiplayerState& state, PeerState& peer);
    // Handlers may take what they keep (paths, values) out of `message`.
    void handle(MultiplayerState& state, PeerState& peer, fakeserver::protocol::Message& message,
                std::int32_t sender, bool relayed);
    void handle_spawn(MultiplayerState& state, const fakeserver::protocol::Message& message,
                      std::int32_t sender);
    void handle_despawn(MultiplayerState& state, const fakeserver::protocol::Message& message,
                        std::int32_t sender);
    struct BatchSlot;
    void handle_sync(MultiplayerState& state, fakeserver::protocol::Message& message,
                     std::int32_t sender, BatchSlot* slot = nullptr);
    // Sets one synchronized property below `from` through the route kept for it.
    bool apply_synced(Object* synchronizer, Object* from, const std::string& path,
                      const fakeserver::protocol::Value& wire);
    // Calls a configured method of `node`, through the engine's bind once it is known.
    void call_rpc_method(Object* node, std::size_t index, const std::string& method,
                         std::span<const Variant* const> arguments, Variant& result,
                         gdx::CallError& error);
    // Sends what the synchronizers this peer has authority over replicate, to the server.
    void replicate(MultiplayerState& state, PeerState& peer);
    // A node's path as the wire carries it: relative to the multiplayer's root.
    std::string wire_path(MultiplayerState& state, Object* node);
    std::string wire_path(MultiplayerState& state, const std::string& absolute);
    bool send(PeerState& peer, const fakeserver::protocol::Message& message, std::int64_t channel,
              std::int64_t mode);
    void emit(Object* object, std::u32string_view signal,
              std::span<const Variant* const> arguments = {});
    // The emission itself, to the object's connections, once its record is written.
    void emit_to_targets(Object* object, std::u32string_view signal,
                         std::span<const Variant* const> arguments = {});
    Object* root_of(MultiplayerState& state);
    void error(std::string message);
    // Records one entry of `log`, traced as a log line when asked (with the call's arguments).
    void note(NetLogEntry entry, std::string_view arguments = {});

    struct RpcCache {
        std::vector<std::string> names;
        std::vector<RpcConfig> configs; // in the order of `names`
        // The engine's bind of each name once a call needed it (null: not looked up yet, or a
        // library method, which is called by name).
        std::vector<const MethodBind*> binds;
        std::vector<bool> looked_up;
    };
    const RpcCache& rpc_cache(const Object* node) const;
    struct PathEntry {
        std::uint64_t root = 0;
        std::uint64_t node = 0;
        std::vector<std::u32string> parts;
        // The tree's version when the node was last found there, and the node itself, which
        // lives while that version holds.
        std::uint64_t version = 0;
        Object* found = nullptr;
    };

    Engine& engine_;
    mutable std::unordered_map<const Object*, RpcCache> rpc_cache_;
    std::unordered_map<std::string, PathEntry> path_cache_;
    // Changes whenever entries of path_cache_ go, so no pointer to one outlives it.
    std::uint64_t path_cache_generation_ = 0;
    using PathSlot = std::pair<const std::string, PathEntry>;
    // The cache entry an update at one place of a batch was found by. A server sends a frame's
    // updates in the same order every frame, so that entry is tried first.
    struct BatchSlot {
        const PathSlot* entry = nullptr;
        std::uint64_t generation = 0;
    };
    std::vector<BatchSlot> batch_slots_;
    // resolve_path, noting in `slot` (when given) the entry the node was found by, or none.
    Object* resolve_kept(Object* root, const std::string& path, BatchSlot* slot);
    void keep_slot(BatchSlot* slot, const PathSlot* entry) const noexcept;
    Variant tree_multiplayer_{}; // holds the tree's SceneMultiplayer
    std::unordered_map<const Object*, PeerState> peers_;
    std::unordered_map<const Object*, MultiplayerState> multiplayers_;
    std::unordered_map<const Object*, std::int64_t> authorities_;
    // The tree's synchronizers (ids), found again when the tree changes shape, and what each
    // last sent.
    struct Replicated {
        double next_at = 0;
        std::int64_t sequence = 0;
        std::map<std::string, fakeserver::protocol::Value> sent;
    };
    std::vector<std::uint64_t> synchronizers_;
    std::uint64_t synchronizers_version_ = 0;
    std::unordered_map<std::uint64_t, Replicated> replicated_;
    // How each synchronizer's properties are set, found on first use: the node a path names
    // and the setter. Kept per synchronizer id while the tree keeps its version (renames
    // change it too).
    enum class DirectWrite : std::uint8_t {
        none,
        position, // Node3D's local origin, kept by the stand-in's world
    };
    struct SyncRoute {
        std::string path;                   // "Pawn:position", as the wire names it
        std::uint64_t origin = 0;           // the node the path starts from
        std::uint64_t node = 0;             // the node it names
        const MethodBind* setter = nullptr; // the engine's described setter, called directly
        DirectWrite direct = DirectWrite::none;
    };
    struct SyncRoutes {
        std::vector<SyncRoute> routes;
    };
    std::unordered_map<std::uint64_t, SyncRoutes> sync_routes_;
    std::uint64_t sync_routes_version_ = 0;
    // The message received packets are decoded into, and whether one is being handled.
    fakeserver::protocol::Message scratch_;
    bool receiving_ = false;
    bool enet_held_ = false;
};

// Converts between engine variants and wire values; false for values the wire cannot carry.
bool to_wire(const Variant& value, fakeserver::protocol::Value& out, int depth = 0);
void from_wire(const fakeserver::protocol::Value& value, Variant& out);

void install_net_methods(Engine& engine);

} // namespace fakeengine
