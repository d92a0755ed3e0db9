// The server core: ids, scripted authentication, relay, queued sends and hostile cases.
#include "core/server.h"

#include "core/enet_library.h"

#include <algorithm>
#include <chrono>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace fakeserver {

namespace {

// Xorshift generator: the new state is also the result. A zero state would stay zero for good, so
// the caller must start from a non-zero one.
std::uint64_t next_random(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// The server a thread is serving, for ENet's intercept hook (it carries no user pointer).
thread_local Server* serving = nullptr;

// Leaves the target unset; send_hostile fills it in when it addresses the message to its client.
protocol::Message rpc(std::string path, std::int64_t id, std::string name,
                      std::vector<protocol::Value> arguments) {
    protocol::Message message;
    message.source = 1;
    message.kind = protocol::Kind::Rpc;
    message.path = std::move(path);
    message.id = id;
    message.name = std::move(name);
    message.arguments = std::move(arguments);
    return message;
}

} // namespace

// These names are matched one by one in send_hostile, so a new case needs an entry here and a
// branch there.
const std::vector<std::string>& hostile_cases() {
    static const std::vector<std::string> cases = {
        "truncated",       "oversized",     "unknown-kind", "wrong-types",
        "unknown-path",    "unknown-id",    "relayed",      "bad-spawn-name",
        "duplicate-spawn", "wrong-spawner", "spawn-data",   "sync-unknown",
    };
    return cases;
}

// The added constant keeps seed 0 from giving the generator a zero state. One seed repeats the
// same sequence, which both replacement ids and simulated loss draw from.
Server::Server(ServerOptions options)
    : options_(std::move(options)),
      random_state_(options_.seed * 2654435761u + 88172645463325252ull) {}

// The order matters: the serving thread uses the host until it is joined, and the host must go
// before this server's hold on ENet does.
Server::~Server() {
    stop();
    if (host_ != nullptr) {
        enet_host_destroy(host_);
        host_ = nullptr;
    }
    if (held_) {
        enet_release();
    }
}

// Can be called again once the host exists: start binds first, and run then passes straight
// through. A hold taken by a failed attempt is kept in held_, so a retry does not take a second
// one.
bool Server::bind() {
    if (host_ != nullptr) {
        return true;
    }
    if (!held_) {
        held_ = enet_acquire();
        if (!held_) {
            return false;
        }
    }
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = static_cast<enet_uint16>(options_.port);
    host_ = enet_host_create(&address, 64, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT, 0, 0);
    if (host_ == nullptr) {
        return false;
    }
    // With port 0 the system picks a free port, so the real number is read back from the socket,
    // in network byte order.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(host_->socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        return false;
    }
    port_ = ntohs(bound.sin_port);
    if (options_.lossy > 0) {
        // Loss starts once a client is ready: the handshake is not what it tests.
        host_->intercept = [](ENetHost*, ENetEvent*) -> int {
            if (serving == nullptr || serving->ready_peers().empty()) {
                return 0;
            }
            // The roll runs from 0 to 0.999999. With a loss of 0.25, rolls of 0.25 and above pass,
            // so about a quarter of the datagrams are dropped. Returning 1 tells ENet the datagram
            // is already dealt with; 0 lets it through.
            const double roll =
                static_cast<double>(next_random(serving->random_state_) % 1000000) / 1000000.0;
            if (roll >= serving->lossy()) {
                return 0;
            }
            serving->count_drop();
            return 1;
        };
    }
    return true;
}

// Binds on the caller's thread, so a failure is returned here and the port is known before the
// serving thread runs.
bool Server::start() {
    if (!bind()) {
        return false;
    }
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

// Must not be called from a handler on the thread that start made, since a thread cannot join
// itself. When run was called directly there is nothing to join, and the flag alone ends its loop.
void Server::stop() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

// The serving loop: send what other threads queued, wait for network events, then run the ticks
// that are due. Handlers are called on this thread, and it alone touches the clients and the host
// while it runs.
void Server::run() {
    if (!bind()) {
        return;
    }
    serving = this;
    // Lets send recognise calls made by handlers, so it must be set before the first event is
    // served.
    serving_id_ = std::this_thread::get_id();
    // At least one millisecond, because a zero tick would never move next_tick forward.
    const auto tick = std::chrono::milliseconds(std::max(1, options_.tick_ms));
    auto next_tick = std::chrono::steady_clock::now() + tick;
    while (!stopping_) {
        flush_queue();
        service_once(options_.tick_ms);
        if (on_tick) {
            // Ticks missed while serving are run now, so the match keeps its pace.
            for (int caught_up = 0; std::chrono::steady_clock::now() >= next_tick && caught_up < 64;
                 ++caught_up) {
                // Steps from the planned time, not from now, so delays do not add up. With a 20 ms
                // tick and 65 ms gone, ticks run for 20, 40 and 60, and the next is due at 80.
                // Ticks beyond the cap of 64 stay due for the next pass.
                next_tick += tick;
                on_tick(*this);
            }
        }
        // The count of past connections keeps the server from ending before its first client
        // arrives.
        if (options_.exit_when_empty && ever_connected_ > 0 && clients_.empty()) {
            break;
        }
    }
    // ENet raises no disconnect event for these, so on_disconnect is not called for clients still
    // present at the end.
    for (auto& [peer, client] : clients_) {
        enet_peer_disconnect_now(peer, 0);
    }
    clients_.clear();
    enet_host_flush(host_);
}

// Waits up to wait_ms for the first event only, and needs a bound host. Returns false when ENet's
// last answer was an error.
bool Server::service_once(int wait_ms) {
    ENetEvent event{};
    int serviced = enet_host_service(host_, &event, static_cast<enet_uint32>(wait_ms));
    // Drain what is already there without waiting again.
    for (int round = 0; serviced > 0 && round < 4096; ++round) {
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            connect(event.peer, event.data);
            break;
        case ENET_EVENT_TYPE_RECEIVE: {
            // Read in place: the packet is this side's until it is destroyed.
            const bool reliable = (event.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
            receive(event.peer, event.channelID, {event.packet->data, event.packet->dataLength},
                    reliable);
            enet_packet_destroy(event.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
            auto found = clients_.find(event.peer);
            if (found != clients_.end()) {
                // Copied out because the entry is erased before the handler runs. A broadcast sent
                // from on_disconnect therefore no longer includes this client.
                const std::int32_t id = found->second.id;
                {
                    std::lock_guard lock(mutex_);
                    std::erase(ready_, id);
                }
                clients_.erase(found);
                if (on_disconnect) {
                    on_disconnect(*this, id);
                }
            }
            break;
        }
        default:
            break;
        }
        serviced = enet_host_check_events(host_, &event);
    }
    return serviced >= 0;
}

// The client proposes its id in the connect data. The server answers with a Hello carrying the id
// it settled on, then either makes the client ready or opens authentication, which receive
// completes.
void Server::connect(ENetPeer* peer, std::uint32_t data) {
    auto id = static_cast<std::int32_t>(data);
    auto taken = [this](std::int32_t wanted) {
        for (const auto& [other, client] : clients_) {
            if (client.id == wanted) {
                return true;
            }
        }
        return false;
    };
    // Ids below 2 belong to the server; a taken one is replaced.
    while (id < 2 || taken(id)) {
        // The remainder is at most 0x7FFFFFFC, so the id lies between 2 and 0x7FFFFFFE and stays
        // positive as a signed 32-bit number.
        id = static_cast<std::int32_t>(2 + next_random(random_state_) % 0x7FFFFFFD);
    }
    Client& client = clients_[peer];
    client.id = id;
    ++ever_connected_;
    protocol::Message hello;
    hello.source = 1;
    hello.target = id;
    hello.kind = protocol::Kind::Hello;
    hello.peer = id;
    send_now(peer, protocol::encode_message(hello), 0, true);
    if (options_.auth == AuthScript::none) {
        make_ready(peer, client);
        return;
    }
    protocol::Message auth;
    auth.source = 1;
    auth.target = id;
    auth.kind = protocol::Kind::Auth;
    auth.bytes = options_.auth_payload;
    send_now(peer, protocol::encode_message(auth), 0, true);
}

// The client is marked ready before the handler runs, since send_out skips clients that are not.
// The lock is released first because handlers may call ready_peers or received, which take the
// same mutex.
void Server::make_ready(ENetPeer* peer, Client& client) {
    client.ready = true;
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(client.id);
    }
    if (!options_.hostile.empty()) {
        send_hostile(peer, client);
    }
    if (on_ready) {
        on_ready(*this, client.id);
    }
}

void Server::receive(ENetPeer* peer, std::uint8_t channel, std::span<const std::uint8_t> bytes,
                     bool reliable) {
    auto found = clients_.find(peer);
    if (found == clients_.end()) {
        return;
    }
    Client& client = found->second;
    protocol::MessageResult decoded = protocol::decode_message(bytes);
    if (!decoded.message) {
        // Garbage is dropped; a client that keeps sending it is let go.
        ++client.garbage;
        if (on_garbage) {
            on_garbage(*this, client.id, decoded.error);
        }
        // With a limit of 3, the fourth undecodable packet ends the connection, after packets
        // already queued for the client have gone out.
        if (client.garbage > options_.garbage_limit) {
            enet_peer_disconnect_later(peer, 0);
        }
        return;
    }
    protocol::Message& message = *decoded.message;
    message.source = client.id; // a client cannot speak for another
    // Each side finishes by sending an empty Auth message, and the two may finish in either order.
    // Under the accept script, a client's payload sets server_done and gets an empty Auth back;
    // the client's own empty Auth sets client_done, and with both set it becomes ready.
    if (message.kind == protocol::Kind::Auth) {
        // Ignoring late Auth messages keeps make_ready from running twice and listing the id
        // twice.
        if (client.ready) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // Copied, not moved, because the payload is still read below.
            received_.push_back({client.id, channel, message, reliable});
        }
        if (message.bytes.empty()) {
            client.client_done = true;
        } else if (options_.auth == AuthScript::callback) {
            const AuthAnswer answer =
                on_auth ? on_auth(*this, client.id, message.bytes) : AuthAnswer{};
            if (!answer.accept) {
                enet_peer_disconnect_later(peer, 0);
                return;
            }
            client.server_done = true;
            protocol::Message done;
            done.source = 1;
            done.target = client.id;
            done.kind = protocol::Kind::Auth;
            send_now(peer, protocol::encode_message(done), 0, true);
        } else if (options_.auth == AuthScript::refuse) {
            enet_peer_disconnect_later(peer, 0);
            return;
        } else if (options_.auth == AuthScript::accept && !client.server_done) {
            client.server_done = true;
            protocol::Message done;
            done.source = 1;
            done.target = client.id;
            done.kind = protocol::Kind::Auth;
            send_now(peer, protocol::encode_message(done), 0, true);
        }
        if (client.client_done && client.server_done) {
            make_ready(peer, client);
        }
        return;
    }
    // Other messages sent before authentication ends are dropped without being recorded.
    if (!client.ready) {
        return;
    }
    // Recorded before any handler runs, as a test reading the record after an answer expects.
    {
        std::lock_guard lock(mutex_);
        received_.push_back({client.id, channel, std::move(message), reliable});
    }
    // Only this thread adds to the record, so the entry stays where it is while it is used.
    const Received& entry = received_.back();
    const protocol::Message& kept = entry.message;
    // Messages for other clients are relayed with their origin.
    if (kept.target != 1 && relay) {
        protocol::Message relay;
        relay.source = 1;
        relay.kind = protocol::Kind::Relay;
        relay.origin = client.id;
        relay.bytes = protocol::encode_message(kept);
        for (auto& [other, other_client] : clients_) {
            // Target 0 means everyone but the sender, -5 everyone but the sender and client 5, and
            // 5 that client alone.
            const bool addressed = kept.target == 0 ? other != peer
                                   : kept.target < 0
                                       ? other_client.id != -kept.target && other != peer
                                       : other_client.id == kept.target;
            if (addressed && other_client.ready) {
                relay.target = other_client.id;
                // Encoded again for each recipient because the target differs. The relay keeps the
                // original's channel but is sent reliably even when the original was not.
                send_now(other, protocol::encode_message(relay), channel, true);
            }
        }
        // A message for one other client ends here; broadcasts and all-but-one messages also reach
        // the server's handlers.
        if (kept.target > 1) {
            return;
        }
    }
    // on_message is called only when on_receive is not set.
    if (on_receive) {
        on_receive(*this, entry);
    } else if (on_message) {
        on_message(*this, client.id, kept);
    }
}

// Call it from the serving thread, as it uses the clients and ENet without a lock. The client
// stays listed until ENet reports the disconnect, and an unknown id does nothing.
void Server::disconnect(std::int32_t id) {
    for (auto& [peer, client] : clients_) {
        if (client.id == id) {
            enet_peer_disconnect_later(peer, 0);
        }
    }
}

void Server::send_now(ENetPeer* peer, const std::vector<std::uint8_t>& packet, std::uint8_t channel,
                      bool reliable) {
    if (packet.empty()) {
        return;
    }
    ENetPacket* made =
        enet_packet_create(packet.data(), packet.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // ENet owns the packet once a send succeeds; after a refusal it is still ours to destroy.
    if (made != nullptr && enet_peer_send(peer, channel, made) != 0) {
        enet_packet_destroy(made);
    }
}

// Peer 0 addresses all ready clients. From other threads the message is encoded now but its
// recipients are chosen when the queue is flushed, so a client that becomes ready in between
// receives it too.
void Server::send(std::int32_t peer, protocol::Message message, std::uint8_t channel,
                  bool reliable) {
    message.source = 1;
    message.target = peer;
    Outgoing outgoing{peer, protocol::encode_message(message), channel, reliable};
    // A handler on the serving thread sends at once, as the engine's own server would.
    if (std::this_thread::get_id() == serving_id_) {
        send_out(outgoing);
        return;
    }
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(outgoing));
}

void Server::send_out(const Outgoing& outgoing) {
    for (auto& [peer, client] : clients_) {
        if (client.ready && (outgoing.peer == 0 || outgoing.peer == client.id)) {
            send_now(peer, outgoing.packet, outgoing.channel, outgoing.reliable);
        }
    }
}

void Server::flush_queue() {
    std::vector<Outgoing> queued;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole queue at once keeps the lock short and lets other threads queue more
        // while these are sent, in their original order.
        queued.swap(queue_);
    }
    for (const Outgoing& outgoing : queued) {
        send_out(outgoing);
    }
}

// Returns a copy, so the caller can read it while the serving thread adds more.
std::vector<Received> Server::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::int32_t> Server::ready_peers() const {
    std::lock_guard lock(mutex_);
    return ready_;
}

// Counts connections, including those that never became ready.
std::size_t Server::ever_connected() const {
    return ever_connected_;
}

// Sends the one case named in the options; a name without a branch sends nothing.
void Server::send_hostile(ENetPeer* peer, Client& client) {
    const std::string& kind = options_.hostile;
    auto send_message = [&](const protocol::Message& message) {
        protocol::Message addressed = message;
        addressed.target = client.id;
        send_now(peer, protocol::encode_message(addressed), 2, true);
    };
    // The starting point for the spawn cases, which change one field of it or send it twice.
    protocol::Message spawn;
    spawn.source = 1;
    spawn.kind = protocol::Kind::Spawn;
    spawn.path = "Main/Spawner";
    spawn.name = "Enemy";
    spawn.data = protocol::Value::from_bytes({'{', '}'});
    if (kind == "truncated") {
        std::vector<std::uint8_t> packet = protocol::encode_message(rpc("Main", 0x8000, "hit", {}));
        // Cuts the last three bytes, so the message starts properly but ends early.
        packet.resize(packet.size() - 3);
        send_now(peer, packet, 2, true);
    } else if (kind == "oversized") {
        std::vector<std::uint8_t> packet(protocol::max_packet + 16, 0);
        // Byte 8 holds the message kind; the rest stays zero, and the length is 16 over the limit.
        packet[8] = static_cast<std::uint8_t>(protocol::Kind::Rpc);
        send_now(peer, packet, 2, true);
    } else if (kind == "unknown-kind") {
        std::vector<std::uint8_t> packet = protocol::encode_message(rpc("Main", 0x8000, "hit", {}));
        packet[8] = 0x7F;
        send_now(peer, packet, 2, true);
    } else if (kind == "wrong-types") {
        send_message(rpc("Main", 0x8000, "hit", {protocol::Value::from_string("not a number")}));
    } else if (kind == "unknown-path") {
        send_message(rpc("Main/Nowhere", 0x8000, "hit", {protocol::Value::from_int(1)}));
    } else if (kind == "unknown-id") {
        // Gives 32845, where the other calls use 32768 for the same method name.
        send_message(rpc("Main", 0x8000 | 77, "hit", {protocol::Value::from_int(1)}));
    } else if (kind == "relayed") {
        protocol::Message relay;
        relay.source = 1;
        relay.kind = protocol::Kind::Relay;
        // The wrapper names client 7 as origin, while the message inside gives the server, 1, as
        // its source.
        relay.origin = 7;
        relay.bytes =
            protocol::encode_message(rpc("Main", 0x8000, "hit", {protocol::Value::from_int(1)}));
        send_message(relay);
    } else if (kind == "bad-spawn-name") {
        spawn.name = "Bad/Name";
        send_message(spawn);
    } else if (kind == "duplicate-spawn") {
        send_message(spawn);
        send_message(spawn);
    } else if (kind == "wrong-spawner") {
        spawn.path = "Main";
        send_message(spawn);
    } else if (kind == "spawn-data") {
        spawn.data = protocol::Value::from_int(12);
        send_message(spawn);
    } else if (kind == "sync-unknown") {
        protocol::Message sync;
        sync.source = 1;
        sync.kind = protocol::Kind::Sync;
        sync.path = "Main/Enemy/Sync";
        sync.sequence = 1;
        // The state names a property in place of one the node would have.
        sync.state = {{".:no_such_property", protocol::Value::from_int(3)}};
        send_message(sync);
    }
}

} // namespace fakeserver
