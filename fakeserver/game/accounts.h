// Player accounts: logins, passwords, tokens, names, player ids and belongings, read from the
// accounts file, and the authentication of a client's login message against them.
#pragma once

#include "game/records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fakeserver::game {

struct Account {
    std::string login;
    std::string password;
    std::string token;
    std::string name;
    std::string player_id;
    Belongings belongings;
};

// The largest login message read; anything longer is refused unread.
inline constexpr std::size_t max_auth_payload = 1024;

struct AuthResult {
    Account* account = nullptr; // null: refused
    std::string reason;         // why it was refused
    bool fresh = false;         // logged in with a password or signed up: gets player_init
};

class Accounts {
public:
    // `make_id` gives new ids (player ids of sign-ups, tokens); the server hands it the
    // system's secure random source.
    explicit Accounts(std::function<std::string()> make_id) : make_id_(std::move(make_id)) {}

    // Reads {"accounts": [{"login", "password", "token", "name", "player_id", "items",
    // "towers", "resources"}]}; false with an error text.
    bool load(const Json& json, std::string& error);
    // What a new account starts with.
    void set_starter(Belongings starter) { starter_ = std::move(starter); }

    // The login message: "t" a token; else "l" and "p", with "u" true to sign up. A fresh
    // login gets a new token. `online` says whether an account is already playing.
    AuthResult authenticate(std::span<const std::uint8_t> payload,
                            const std::function<bool(const Account&)>& online);

    Account* by_player(std::string_view player_id);
    const std::vector<std::unique_ptr<Account>>& all() const { return accounts_; }

private:
    std::function<std::string()> make_id_;
    std::vector<std::unique_ptr<Account>> accounts_;
    Belongings starter_;
};

} // namespace fakeserver::game
