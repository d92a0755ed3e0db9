// The game server stand-in's transport core: an ENet host on loopback that hands out peer ids,
// answers authentication as scripted, relays, and sends what its user queues, all on its own
// thread or in the calling one.
#pragma once

#include "protocol/message.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace fakeserver {

// How the server answers a client's authentication payload.
enum class AuthScript {
    none,           // no authentication: a client is ready once it has its id
    accept,         // sends its payload, completes when the client's payload arrives
    refuse,         // disconnects the client when its payload arrives
    never_complete, // sends its payload and never completes
    callback,       // asks on_auth about the client's payload
};

// What on_auth decided about a client's payload.
struct AuthAnswer {
    bool accept = false;
};

struct ServerOptions {
    int port = 0; // 0: an ephemeral port
    std::uint32_t seed = 1;
    int tick_ms = 1;
    double lossy = 0;    // share of incoming datagrams dropped, once a client is ready
    std::string hostile; // one kind of garbage sent to each ready client (see hostile_cases)
    bool exit_when_empty = false;
    AuthScript auth = AuthScript::none;
    std::vector<std::uint8_t> auth_payload = {'{', '}'};
    // Undecodable packets a ready client may send before it is disconnected.
    int garbage_limit = 8;
};

// The names --hostile takes.
const std::vector<std::string>& hostile_cases();

struct Received {
    std::int32_t peer = 0;
    std::uint8_t channel = 0;
    protocol::Message message;
    bool reliable = true;
};

class Server {
public:
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1 (the port chosen when 0); false when it cannot.
    bool bind();
    int port() const noexcept { return port_; }
    double lossy() const noexcept { return options_.lossy; }
    // Datagrams the loss dropped so far.
    std::size_t dropped() const noexcept { return dropped_.load(); }
    void count_drop() noexcept { ++dropped_; }
    // Serves on a thread of its own until stop().
    bool start();
    void stop();
    // Serves in the calling thread until stop() or, with exit_when_empty, the last client left.
    void run();

    // Queues a message for a peer (0: every ready peer), sent by the serving thread.
    void send(std::int32_t peer, protocol::Message message, std::uint8_t channel = 2,
              bool reliable = true);
    std::vector<Received> received() const;
    std::vector<std::int32_t> ready_peers() const;
    std::size_t ever_connected() const;

    // Called on the serving thread: a decoded message from a ready client, and a client that
    // became ready. Set before start().
    std::function<void(Server&, std::int32_t, const protocol::Message&)> on_message;
    std::function<void(Server&, std::int32_t)> on_ready;
    // With on_receive set it is called instead of on_message, with the channel and mode.
    std::function<void(Server&, const Received&)> on_receive;
    // AuthScript::callback: a client's authentication payload, during authentication only.
    std::function<AuthAnswer(Server&, std::int32_t, const std::vector<std::uint8_t>&)> on_auth;
    // A packet that does not decode, from a client that has its id.
    std::function<void(Server&, std::int32_t, const std::string&)> on_garbage;
    // A client that had its id is gone (left, timed out or disconnected by the server).
    std::function<void(Server&, std::int32_t)> on_disconnect;
    // Once every tick_ms of wall-clock time, on the serving thread.
    std::function<void(Server&)> on_tick;

    // Whether a client's message for other clients is passed on; the game server passes none.
    bool relay = true;

    // Disconnects a client; on the serving thread only.
    void disconnect(std::int32_t peer);

private:
    struct Client {
        std::int32_t id = 0;
        bool ready = false;
        bool client_done = false;
        bool server_done = false;
        int garbage = 0;
    };
    struct Outgoing {
        std::int32_t peer;
        std::vector<std::uint8_t> packet;
        std::uint8_t channel;
        bool reliable;
    };
    bool service_once(int wait_ms);
    void connect(ENetPeer* peer, std::uint32_t data);
    void receive(ENetPeer* peer, std::uint8_t channel, std::span<const std::uint8_t> bytes,
                 bool reliable);
    void make_ready(ENetPeer* peer, Client& client);
    void send_hostile(ENetPeer* peer, Client& client);
    void send_now(ENetPeer* peer, const std::vector<std::uint8_t>& packet, std::uint8_t channel,
                  bool reliable);
    void flush_queue();
    void send_out(const Outgoing& outgoing);

    ServerOptions options_;
    ENetHost* host_ = nullptr;
    int port_ = 0;
    bool held_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> dropped_{0};
    std::thread thread_;
    std::thread::id serving_id_;
    std::map<ENetPeer*, Client> clients_;

public:
    std::uint64_t random_state_; // the seeded generator behind ids and loss

private:
    mutable std::mutex mutex_;
    std::vector<Outgoing> queue_;
    std::vector<Received> received_;
    std::vector<std::int32_t> ready_;
    std::size_t ever_connected_ = 0;
};

} // namespace fakeserver
