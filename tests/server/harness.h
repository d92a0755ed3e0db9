// A game server without a network, and a client of it that speaks the wire protocol: every
// message both ways is encoded and decoded again, as the transport would carry it.
#pragma once

#include "game/game_server.h"
#include "protocol/message.h"

#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace server_test {

namespace protocol = fakeserver::protocol;
namespace game = fakeserver::game;
using game::Json;

// The test project beside this file, with a small level1 and lobby.
inline std::filesystem::path test_project() {
    return std::filesystem::path(GD_TEST_DATA_DIR) / "data" / "project";
}

// Accounts of the tests: "alice" (token ALICE..., a ready tower on belt 1) and "bob".
inline Json test_accounts() {
    // TOWERA below names HEADA, HOLDA and BASEA in its three slots, so these ids have to stay
    // equal to the ones its slots hold, or the tower is no longer ready and cannot be placed.
    const Json head = {{"id", "HEADA"},
                       {"model", "heads/head1"},
                       {"created-at", "2026-01-01T00:00:00Z"},
                       {"quality", 0},
                       {"c", 10},
                       {"d", 15},
                       {"fr", 120},
                       {"r", 12},
                       {"w", 10},
                       {"s", true}};
    // HEADB is in alice's items but in no tower slot, so a refused request to destroy it cannot be
    // put down to the part being mounted.
    const Json spare = {{"id", "HEADB"},
                        {"model", "heads/head2"},
                        {"created-at", "2026-01-01T00:00:00Z"},
                        {"quality", 1},
                        {"c", 50},
                        {"d", 5},
                        {"fr", 30},
                        {"r", 8},
                        {"w", 40}};
    const Json holder = {{"id", "HOLDA"},
                         {"model", "holders/holder1"},
                         {"created-at", "2026-01-01T00:00:00Z"},
                         {"c", 5},
                         {"r", 90},
                         {"w", 10}};
    const Json base = {{"id", "BASEA"},
                       {"model", "bases/base1"},
                       {"created-at", "2026-01-01T00:00:00Z"},
                       {"e", 30},
                       {"hp", 60},
                       {"l", 30}};
    // TOWERA has all three slots filled and TOWERE has none, which gives the tests one tower that
    // can be placed and one that is refused as tower_not_ready.
    const Json alice_towers = {
        {"TOWERA",
         {{"name", "Alpha"},
          {"belt", 1},
          {"created-at", "2026-01-01T00:00:00Z"},
          {"slot-head", "HEADA"},
          {"slot-holder", "HOLDA"},
          {"slot-base", "BASEA"}}},
        {"TOWERE", {{"name", "Empty"}, {"belt", 0}, {"created-at", "2026-01-01T00:00:00Z"}}},
    };
    // Bob has no items, towers or credits, so his requests on alice's things meet the ownership
    // checks. The tokens and passwords are repeated as literals in match_test.cpp and must change
    // together with it.
    return Json{{"accounts",
                 {{{"login", "alice"},
                   {"password", "alice-secret"},
                   {"token", "ALICETOKENALICETOKENALICET"},
                   {"name", "Alice"},
                   {"player_id", "PLAYERALICE"},
                   {"items", {{"heads", {head, spare}}, {"holders", {holder}}, {"bases", {base}}}},
                   {"towers", alice_towers},
                   {"resources", {{"credits", 120}, {"green", 3}}}},
                  {{"login", "bob"},
                   {"password", "bob-secret"},
                   {"token", "BOBTOKENBOBTOKENBOBTOKENBO"},
                   {"name", "Bob"},
                   {"player_id", "PLAYERBOB"},
                   {"resources", {{"credits", 0}, {"green", 0}}}}}}};
}

// A match on the test project: level1 with two short waves, build limit 2.
inline Json test_match(Json script = Json::array()) {
    // Several refusals lean on these numbers: with bounds of 50, a tower placed at x = 80 is off
    // the level, while one at (3, 0, 10) is accepted. Each wave is a list of groups, here a single
    // group of two enemies.
    return Json{
        {"project", test_project().string()},
        {"levels",
         {{"level1",
           {{"build_max", 2},
            {"core_health", 30},
            {"bounds", 50},
            {"to_load", {"res://scenes/enemies/enemy.tscn"}},
            {"waves",
             {{{{"element", 0},
                {"count", 2},
                {"every", 8},
                {"health", 20},
                {"speed", 6},
                {"damage", 10}}},
              {{{"element", 0},
                {"count", 2},
                {"every", 6},
                {"health", 25},
                {"speed", 8},
                {"damage", 10}}}}},
            {"prize",
             {{"bases",
               {{{"id", "PRIZE"},
                 {"model", "bases/base2"},
                 {"created-at", "2026-01-01T00:00:00Z"},
                 {"e", 40},
                 {"hp", 80},
                 {"l", 40}}}}}}}}}},
        {"rules", {{"lobby_delay", 5}, {"sync_every", 2}}},
        {"script", script},
    };
}

// What one client has been sent, read back through the protocol's decoder.
struct Client {
    // Matched against the peer of an outgoing message, where 0 stands for every client.
    std::int32_t peer = 0;
    std::vector<protocol::Message> received;
};

// Both lambdas in the constructor capture this, so a Harness has to stay at the address where it
// was built. A test that needs a fresh one makes a new object instead of assigning over the old.
class Harness {
public:
    // The seed, the tick length and the counted account ids ("ID1", "ID2" and so on) are fixed by
    // default, which keeps a run repeatable.
    explicit Harness(Json match = test_match(), std::uint32_t seed = 7, int tick_ms = 50)
        : accounts_([this] { return "ID" + std::to_string(++ids_); }) {
        // EXPECT is used because a googletest ASSERT returns from its function and does not
        // compile in a constructor. A failed load is therefore reported, but construction still
        // goes on.
        std::string error;
        EXPECT_TRUE(accounts_.load(test_accounts(), error)) << error;
        game::MatchConfig config;
        EXPECT_TRUE(game::read_match(match, {}, config, error)) << error;
        fakeserver::ServerOptions options;
        options.seed = seed;
        options.tick_ms = tick_ms;
        server_ = std::make_unique<game::GameServer>(options, std::move(config), accounts_, log);
        // Clients get the decoded copy and not the message the server built, so a field lost in
        // the encoding is missing in the tests too. A failed ASSERT leaves just this lambda: the
        // message is dropped and the caller carries on.
        server_->match().sink = [this](const game::Outgoing& outgoing) {
            const std::vector<std::uint8_t> packet = protocol::encode_message(outgoing.message);
            ASSERT_FALSE(packet.empty()) << outgoing.message.name;
            protocol::MessageResult decoded = protocol::decode_message(packet);
            ASSERT_TRUE(decoded.message) << decoded.error;
            for (Client& client : clients_) {
                if (outgoing.peer == 0 || outgoing.peer == client.peer) {
                    client.received.push_back(*decoded.message);
                }
            }
        };
    }

    game::Match& match() { return server_->match(); }

    // Logs in with a JSON payload; true when admitted (and then joined).
    bool login(std::int32_t peer, const Json& payload) {
        const std::string text = payload.dump();
        return login_bytes(peer, {text.begin(), text.end()});
    }
    // The client is added before authenticate() so that whatever the server sends during the login
    // already has a receiver. A refusal removes that same last entry, after which client(peer) no
    // longer finds it. ready() runs only for an admitted peer.
    bool login_bytes(std::int32_t peer, const std::vector<std::uint8_t>& payload) {
        clients_.push_back({peer, {}});
        if (!server_->authenticate(peer, payload).accept) {
            clients_.pop_back();
            return false;
        }
        server_->ready(peer);
        return true;
    }
    // The Client stays in the list, so its messages can still be read, and it goes on collecting
    // broadcasts.
    void disconnect(std::int32_t peer) { server_->disconnected(peer); }
    // Returns the first entry with this peer, so a peer that logs in twice is read through its
    // older entry. An unknown peer throws, which fails the test.
    Client& client(std::int32_t peer) {
        for (Client& one : clients_) {
            if (one.peer == peer) {
                return one;
            }
        }
        throw std::runtime_error("no such client");
    }

    // A request from a client, through the encoder and decoder.
    void send(std::int32_t peer, protocol::Message message, std::uint8_t channel = 4) {
        message.source = peer;
        // Peer 1 is the server. Since 0 is rewritten here, a test of target 0 itself has to call
        // receive() directly. Other targets, negative ones included, pass unchanged.
        if (message.target == 0) {
            message.target = 1;
        }
        const std::vector<std::uint8_t> packet = protocol::encode_message(message);
        ASSERT_FALSE(packet.empty());
        protocol::MessageResult decoded = protocol::decode_message(packet);
        ASSERT_TRUE(decoded.message) << decoded.error;
        fakeserver::Received received;
        received.peer = peer;
        received.channel = channel;
        received.message = *decoded.message;
        // The request is handled before send() returns, so a test can read the log and the replies
        // at once, without a tick.
        match().receive(received);
    }
    // An RPC with the id the client's sorted names give it.
    void call(std::int32_t peer, const std::string& path, game::NodeKind kind,
              const std::string& name, std::vector<protocol::Value> arguments = {}) {
        protocol::Message message;
        message.kind = protocol::Kind::Rpc;
        message.path = path;
        // The kind decides the id and need not fit the path. A name that the kind lacks is still
        // sent, which is how the tests reach the refusal of unknown names.
        message.id = game::rpc_id(kind, name);
        message.name = name;
        message.arguments = std::move(arguments);
        send(peer, std::move(message));
    }
    void ticks(int count) {
        for (int index = 0; index < count; ++index) {
            match().tick();
        }
    }

    // Declared ahead of the server, which is handed it in the constructor, so it is built first
    // and destroyed last.
    game::EventLog log{nullptr, true};

private:
    // Has to stay above accounts_, whose id generator increments it.
    int ids_ = 0;
    game::Accounts accounts_;
    std::unique_ptr<game::GameServer> server_;
    // In a deque, adding or removing at the end leaves references to the other clients valid, so a
    // Client& from client() survives later logins.
    std::deque<Client> clients_;
};

inline protocol::Value text(std::string value) {
    return protocol::Value::from_string(std::move(value));
}
inline protocol::Value integer(std::int64_t value) {
    return protocol::Value::from_int(value);
}
inline protocol::Value real(double value) {
    return protocol::Value::from_float(value);
}
inline protocol::Value vector3(double x, double y, double z) {
    return protocol::Value::from_reals(protocol::Type::Vector3, {x, y, z});
}
// The first nine numbers are an identity basis, with no turn or scaling, and the last three are
// the position.
inline protocol::Value transform(double x, double y, double z) {
    return protocol::Value::from_reals(protocol::Type::Transform3D,
                                       {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z});
}

} // namespace server_test
