// The game's controller scene against the game's server run in-process: a saved token or the
// form, the server's 4269 behind the stand-in's port, and the server's log of the logins.
#pragma once

#include "fixture.h"
#include "game/game_server.h"
#include "pkg/api/api.h"
#include "pkg/controller/gocontroller.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace match_test {

namespace game = fakeserver::game;
using game::Json;

inline constexpr const char* kAliceToken = "ALICETOKENALICETOKENALICET";

// Alice, signed up with the token above, and whatever towers a test gives her.
inline Json Accounts(const Json& towers = Json::object()) {
    return Json{{"accounts",
                 {{{"login", "alice"},
                   {"password", "alice-secret"},
                   {"token", kAliceToken},
                   {"name", "Alice"},
                   {"player_id", "PLAYERALICE"},
                   {"towers", towers},
                   {"resources", {{"credits", 10}, {"green", 0}}}}}}};
}

// Placeholder player scenes where the game has none yet, a plain main menu, and a saved token.
inline void PrepareProject(const fs::path& copy, const std::string& token) {
    fs::create_directories(copy / "scenes/player");
    for (const char* scene : {"player.tscn", "player_net.tscn"}) {
        if (!fs::exists(copy / "scenes/player" / scene)) {
            std::ofstream(copy / "scenes/player" / scene)
                << "[gd_scene format=3]\n\n[node name=\"Player\" type=\"Node3D\"]\n";
        }
    }
    std::ofstream(copy / "main.tscn")
        << "[gd_scene format=3]\n\n[node name=\"Main\" type=\"Control\"]\n";
    if (!token.empty()) {
        fs::create_directories(copy / "user");
        std::ofstream(copy / "user/settings.json") << R"({"auth":{"token":")" << token << R"("}})";
    }
}

class Controller : public Match {
protected:
    void SetUp() override {}
    void TearDown() override {
        if (server) {
            server->stop();
        }
        Match::TearDown();
        server.reset();
        pkg::api::SetOffline();
    }
    // The game's server on an ephemeral port; its 4269 is that port in the stand-in. `toLoad` is
    // what the server names for level1 to preload.
    void Serve(const Json& accountsJson = Accounts(), const Json& toLoad = Json::array()) {
        std::string error;
        log = std::make_unique<game::EventLog>(nullptr, true);
        accounts =
            std::make_unique<game::Accounts>([this] { return "NEW" + std::to_string(++made); });
        ASSERT_TRUE(accounts->load(accountsJson, error)) << error;
        game::MatchConfig config;
        const Json match = {
            {"project", (fs::path(GD_SOURCE_DIR) / "game").string()},
            {"levels",
             {{"level1",
               {{"build_max", 2},
                {"core_health", 30},
                {"bounds", 50},
                {"to_load", toLoad},
                {"waves", Json::array()},
                {"prize", Json::object()}}}}},
            {"rules", {{"lobby_delay", 1000}, {"sync_every", 2}}},
            {"script", Json::array()},
        };
        ASSERT_TRUE(game::read_match(match, {}, config, error)) << error;
        fakeserver::ServerOptions options;
        options.tick_ms = 10;
        server = std::make_unique<game::GameServer>(options, std::move(config), *accounts, *log);
        ASSERT_TRUE(server->start());
    }
    // Starts the stand-in over the game with these user arguments and saved token, the game's
    // server (when serving) behind port 4269 and behind the production host.
    void Launch(std::vector<std::string> arguments, const std::string& token, int port = -1) {
        Begin([&](const fs::path& copy) { PrepareProject(copy, token); }, {},
              [&](fakeengine::Options& options) {
                  options.user_arguments = arguments;
                  options.net_timeout_ms = 1500;
                  options.net_map[4269] = port >= 0 ? port : (server ? server->port() : 1);
                  options.net_host_map[std::string(pkg::controller::kProductionHost)] = "127.0.0.1";
              });
    }
    pkg::controller::GoController& Open() {
        node = Instance("res://levels/controller.tscn");
        return ValueOf<pkg::controller::GoController>(node);
    }
    // The login payloads the server logged, as JSON text.
    std::vector<std::string> Logins() {
        std::vector<std::string> payloads;
        for (const std::string& line : log->lines()) {
            const Json parsed = Json::parse(line, nullptr, false);
            if (parsed.is_object() && parsed.contains("auth")) {
                payloads.push_back(parsed["auth"].dump());
            }
        }
        return payloads;
    }
    bool Until(const std::function<bool()>& done,
               std::chrono::milliseconds deadline = std::chrono::seconds(8)) {
        return session->frames_until(done, deadline);
    }

    std::unique_ptr<game::EventLog> log;
    std::unique_ptr<game::Accounts> accounts;
    std::unique_ptr<game::GameServer> server;
    int made = 0;
    Object* node = nullptr;
};

} // namespace match_test
