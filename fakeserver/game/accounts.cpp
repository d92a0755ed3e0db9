// Reading the accounts file and checking login messages.
#include "game/accounts.h"

namespace fakeserver::game {

namespace {

// Compares without stopping at the first difference, so the time taken tells nothing.
bool same_secret(std::string_view given, std::string_view kept) noexcept {
    // The length difference is folded into the same accumulator, so a wrong length fails without
    // an early return. The loop runs over the given text, and positions past the end of the kept
    // one compare against a zero byte, so nothing is read out of bounds.
    unsigned char difference = given.size() == kept.size() ? 0 : 1;
    for (std::size_t index = 0; index < given.size(); ++index) {
        const char other = index < kept.size() ? kept[index] : '\0';
        difference |= static_cast<unsigned char>(given[index] ^ other);
    }
    return difference == 0;
}

// Shared by every text column of load(). A missing key and a value that is not a string get the
// same error, and an empty string is accepted here.
bool text_field(const Json& account, const char* key, std::string& out, std::string& error) {
    const auto found = account.find(key);
    if (found == account.end() || !found->is_string()) {
        error = std::string("account without a text \"") + key + "\"";
        return false;
    }
    out = found->get<std::string>();
    return true;
}

} // namespace

// Builds the whole list aside and swaps it in only when each entry has passed, so a failed load
// leaves the accounts in use as they were. A successful one frees the old Account objects, and
// pointers handed out earlier by by_player() or authenticate() die with them.
bool Accounts::load(const Json& json, std::string& error) {
    const auto list = json.find("accounts");
    if (!json.is_object() || list == json.end() || !list->is_array()) {
        error = "the accounts file holds no \"accounts\" list";
        return false;
    }
    std::vector<std::unique_ptr<Account>> loaded;
    for (const Json& entry : *list) {
        auto account = std::make_unique<Account>();
        if (!entry.is_object() || !text_field(entry, "login", account->login, error) ||
            !text_field(entry, "password", account->password, error) ||
            !text_field(entry, "token", account->token, error) ||
            !text_field(entry, "name", account->name, error) ||
            !text_field(entry, "player_id", account->player_id, error)) {
            // text_field() fills in the error itself. It is still empty only when the entry failed
            // the object test before any field was read, which relies on the caller passing in an
            // empty error.
            if (error.empty()) {
                error = "an account is not an object";
            }
            return false;
        }
        if (std::string why = validate_id(account->player_id); !why.empty()) {
            error = "account " + account->login + ": " + why;
            return false;
        }
        if (!read_belongings(entry, account->belongings, error)) {
            error = "account " + account->login + ": " + error;
            return false;
        }
        // Compares against the entries accepted so far, which covers each pair once. Empty tokens
        // may repeat: authenticate() skips accounts without a token.
        for (const auto& other : loaded) {
            if (other->login == account->login || other->player_id == account->player_id ||
                (!account->token.empty() && other->token == account->token)) {
                error = "account " + account->login + " repeats another's login, id or token";
                return false;
            }
        }
        loaded.push_back(std::move(account));
    }
    accounts_ = std::move(loaded);
    return true;
}

// Returns null when no account has the id. The pointer stays valid while accounts are added,
// because the vector holds owning pointers and growing it does not move the Account itself.
Account* Accounts::by_player(std::string_view player_id) {
    for (const auto& account : accounts_) {
        if (account->player_id == player_id) {
            return account.get();
        }
    }
    return nullptr;
}

// Works in stages: size, JSON shape, then a token login, a sign-up or a password login. The first
// failing stage sets the reason and leaves the account null.
AuthResult Accounts::authenticate(std::span<const std::uint8_t> payload,
                                  const std::function<bool(const Account&)>& online) {
    AuthResult result;
    if (payload.size() > max_auth_payload) {
        result.reason = "auth_oversized";
        return result;
    }
    // With exceptions turned off, broken JSON comes back as a discarded value, which is not an
    // object either, so both cases end in the same refusal.
    const Json message = Json::parse(payload.begin(), payload.end(), nullptr, false);
    if (!message.is_object()) {
        result.reason = "auth_malformed";
        return result;
    }
    std::string token;
    std::string login;
    std::string password;
    bool sign_up = false;
    // An unknown key, or a known one with the wrong type, refuses the whole message.
    for (const auto& [key, value] : message.items()) {
        const bool text = value.is_string();
        if (key == "t" && text) {
            token = value.get<std::string>();
        } else if (key == "l" && text) {
            login = value.get<std::string>();
        } else if (key == "p" && text) {
            password = value.get<std::string>();
        } else if (key == "u" && value.is_boolean()) {
            sign_up = value.get<bool>();
        } else {
            result.reason = "auth_malformed";
            return result;
        }
    }
    // Shared last step for each way in. It refuses an account that is already playing and
    // otherwise fills in the result that the outer function returns.
    auto admit = [&](Account& account, bool fresh) {
        if (online(account)) {
            result.reason = "auth_already_online";
            return result;
        }
        result.account = &account;
        result.fresh = fresh;
        return result;
    };
    // A token takes precedence: once one is given, login and password are ignored, and an unknown
    // token is refused without falling back to them.
    if (!token.empty()) {
        for (const auto& account : accounts_) {
            if (!account->token.empty() && same_secret(token, account->token)) {
                return admit(*account, false);
            }
        }
        result.reason = "auth_unknown_token";
        return result;
    }
    // Lengths are in bytes and hold for sign-ups as well, so "ab" is refused and "abc" passes.
    if (login.size() < 3 || password.size() < 3 || login.size() > 64 || password.size() > 64) {
        result.reason = "auth_bad_credentials";
        return result;
    }
    Account* found = nullptr;
    for (const auto& account : accounts_) {
        if (account->login == login) {
            found = account.get();
        }
    }
    if (sign_up) {
        if (found != nullptr) {
            result.reason = "auth_login_taken";
            return result;
        }
        auto account = std::make_unique<Account>();
        account->login = login;
        account->password = password;
        account->name = login;
        // The player id and the token are two separate draws: the id is shown to other players,
        // while the token logs the player in again.
        account->player_id = make_id_();
        account->token = make_id_();
        account->belongings = starter_;
        accounts_.push_back(std::move(account));
        return admit(*accounts_.back(), true);
    }
    if (found == nullptr) {
        result.reason = "auth_unknown_login";
        return result;
    }
    if (!same_secret(password, found->password)) {
        result.reason = "auth_bad_password";
        return result;
    }
    // Checked before the token is replaced. Otherwise a refused second login would still cancel
    // the token of the player who is online.
    if (online(*found)) {
        result.reason = "auth_already_online";
        return result;
    }
    // A fresh login is given a fresh token; the one it replaces stops working.
    found->token = make_id_();
    return admit(*found, true);
}

} // namespace fakeserver::game
