// The game server: the transport core with accounts for authentication, the match for every
// message, and the event log, all on the core's serving thread.
#pragma once

#include "core/server.h"
#include "game/accounts.h"
#include "game/event_log.h"
#include "game/match.h"

#include <memory>

namespace fakeserver::game {

// A fresh id from the system's secure random source: 26 characters of A-Z and 2-7.
std::string secure_id();

class GameServer {
public:
    // `options.auth` is replaced by the accounts check.
    GameServer(ServerOptions options, MatchConfig match, Accounts& accounts, EventLog& log);
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    bool bind() { return server_.bind(); }
    int port() const noexcept { return server_.port(); }
    bool start() { return server_.start(); }
    void stop() { server_.stop(); }
    void run() { server_.run(); }
    Server& core() noexcept { return server_; }
    // Only while the server is stopped, or from its own thread.
    Match& match() noexcept { return *match_; }

    // The steps the transport calls, open so that a driver without a network can call them.
    AuthAnswer authenticate(std::int32_t peer, std::span<const std::uint8_t> payload);
    void ready(std::int32_t peer);
    void disconnected(std::int32_t peer);

private:
    Server server_;
    Accounts& accounts_;
    EventLog& log_;
    std::unique_ptr<Match> match_;
    std::map<std::int32_t, std::pair<Account*, bool>> admitted_; // peer -> account, fresh
};

} // namespace fakeserver::game
