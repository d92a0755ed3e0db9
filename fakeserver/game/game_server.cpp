// Wiring the transport core to the accounts, the match and the log.
#include "game/game_server.h"

#include <fstream>
#include <random>

namespace fakeserver::game {

// The alphabet has 32 characters, which divides the range of the source evenly, so no character is
// favoured. At 5 bits each, 26 characters carry 130 bits.
std::string secure_id() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::random_device source; // the system's secure source on Linux (getrandom)
    std::string id;
    for (int index = 0; index < 26; ++index) {
        id += alphabet[source() % 32];
    }
    return id;
}

GameServer::GameServer(ServerOptions options, MatchConfig match, Accounts& accounts, EventLog& log)
    : server_([&] {
          options.auth = AuthScript::callback;
          return options;
      }()),
      accounts_(accounts), log_(log) {
    // Must come before the next line, which moves the match configuration away together with its
    // starter set.
    accounts_.set_starter(match.starter);
    match_ = std::make_unique<Match>(std::move(match), log_, options.seed, options.tick_ms);
    // The match never touches the network itself: whatever it sends goes through this sink into
    // the queue of the transport core.
    match_->sink = [this](const Outgoing& outgoing) {
        server_.send(outgoing.peer, outgoing.message, outgoing.channel, outgoing.reliable);
    };
    server_.relay = false;
    server_.on_auth = [this](Server&, std::int32_t peer, const std::vector<std::uint8_t>& bytes) {
        return authenticate(peer, bytes);
    };
    server_.on_ready = [this](Server&, std::int32_t peer) { ready(peer); };
    server_.on_receive = [this](Server&, const Received& received) { match_->receive(received); };
    server_.on_garbage = [this](Server&, std::int32_t peer, const std::string& error) {
        match_->garbage(peer, error);
    };
    server_.on_disconnect = [this](Server&, std::int32_t peer) { disconnected(peer); };
    server_.on_tick = [this](Server&) { match_->tick(); };
}

AuthAnswer GameServer::authenticate(std::int32_t peer, std::span<const std::uint8_t> payload) {
    const AuthResult result = accounts_.authenticate(payload, [this](const Account& account) {
        if (match_->online(account)) {
            return true;
        }
        // A client that was admitted but is not ready yet is unknown to the match. Looking through
        // admitted_ too keeps a second connection from taking the same account in that gap.
        for (const auto& [other, admitted] : admitted_) {
            if (admitted.first == &account) {
                return true;
            }
        }
        return false;
    });
    log_.auth(match_->tick_count(), peer, payload,
              result.account != nullptr ? "accepted" : result.reason);
    if (result.account == nullptr) {
        return {};
    }
    // Remembered until the client disconnects; ready() reads the account and the fresh flag from
    // here.
    admitted_[peer] = {result.account, result.fresh};
    return {true};
}

void GameServer::disconnected(std::int32_t peer) {
    // Both this and leave() do nothing for an unknown peer, so a client that goes away before it
    // was ready or admitted needs no special case.
    admitted_.erase(peer);
    match_->leave(peer);
    log_.event(match_->tick_count(), "disconnect", Json{{"peer", peer}});
}

void GameServer::ready(std::int32_t peer) {
    const auto found = admitted_.find(peer);
    // Without an admitted account there is nobody to join the match as.
    if (found == admitted_.end()) {
        return;
    }
    match_->join(peer, *found->second.first, found->second.second);
}

} // namespace fakeserver::game
