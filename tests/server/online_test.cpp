// Logins through the stand-in engine's scene multiplayer over real ENet against the game
// server: each outcome to the engine's exact signals and to the payload the server logged;
// once more against the executable with its accounts, match and log files.
#include "core/net.h"
#include "engine_fixture.h"
#include "harness.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace server_test {
namespace {

using fakeengine::Variant;
using namespace std::chrono_literals;

// The game's authentication callback does nothing; the stand-in only needs one set.
void IgnoreAuth(void*, const void* const*, std::int64_t, void*, void*) {}

class ServerOnline : public EngineFixture {
protected:
    void SetUp() override {
        fakeengine::Options options;
        options.net_timeout_ms = 3000;
        Begin(options, false);
    }
    void TearDown() override {
        if (server) {
            server->stop();
        }
        Stop();
        server.reset();
    }
    void Serve() {
        std::string error;
        log = std::make_unique<game::EventLog>(nullptr, true);
        accounts =
            std::make_unique<game::Accounts>([this] { return "NEW" + std::to_string(++made_ids); });
        ASSERT_TRUE(accounts->load(test_accounts(), error)) << error;
        game::MatchConfig config;
        ASSERT_TRUE(game::read_match(test_match(), {}, config, error)) << error;
        fakeserver::ServerOptions options;
        options.tick_ms = 20;
        server = std::make_unique<game::GameServer>(options, std::move(config), *accounts, *log);
        ASSERT_TRUE(server->start());
    }
    fakeengine::Object* Multiplayer() {
        Variant multiplayer = CallEngine(engine().scene->tree(), "SceneTree", "get_multiplayer");
        fakeengine::Object* api = fakeengine::variant_object(multiplayer);
        fakeengine::variant_destroy(multiplayer, "server test");
        return api;
    }
    // A client made as the game makes it: ENet peer, auth callback, the tree's multiplayer.
    fakeengine::PeerState* Connect() {
        fakeengine::CustomCallableRecord record{};
        record.call = &IgnoreAuth;
        auto shared = std::make_shared<fakeengine::CallableShared>();
        shared->custom = true;
        shared->record = record;
        fakeengine::TwoWords words;
        words.first =
            engine().values.make<fakeengine::CallableValue>("server test", std::move(shared));
        Variant callable{};
        fakeengine::variant_from_native(callable, fakeengine::CallableType, &words, "server test");
        fakeengine::native_destroy(fakeengine::CallableType, &words, "server test");
        Variant unused =
            CallEngine(Multiplayer(), "SceneMultiplayer", "set_auth_callback", {callable});
        fakeengine::variant_destroy(unused, "server test");
        fakeengine::Object* peer =
            engine().construct(*engine().find_class("ENetMultiplayerPeer"), "server test");
        Variant address{};
        fakeengine::variant_set_text(address, U"127.0.0.1", "server test");
        Variant port{};
        fakeengine::variant_set_integer(port, server ? server->port() : executable_port);
        Variant result = CallEngine(peer, "ENetMultiplayerPeer", "create_client", {address, port});
        EXPECT_EQ(result.as<std::int64_t>(), 0);
        Variant peer_value{};
        fakeengine::variant_set_object(peer_value, peer);
        Variant set =
            CallEngine(Multiplayer(), "MultiplayerAPI", "set_multiplayer_peer", {peer_value});
        fakeengine::variant_destroy(set, "server test");
        return engine().network->peer_state(peer);
    }
    // What the game does on peer_authenticating: its login message, then completion.
    void Answer(const std::string& payload) {
        Variant id{};
        fakeengine::variant_set_integer(id, 1);
        Variant bytes{};
        fakeengine::from_wire(protocol::Value::from_bytes({payload.begin(), payload.end()}), bytes);
        Variant sent = CallEngine(Multiplayer(), "SceneMultiplayer", "send_auth", {id, bytes});
        EXPECT_EQ(sent.as<std::int64_t>(), 0);
        Variant again{};
        fakeengine::variant_set_integer(again, 1);
        Variant completed = CallEngine(Multiplayer(), "SceneMultiplayer", "complete_auth", {again});
        EXPECT_EQ(completed.as<std::int64_t>(), 0);
    }
    bool Authenticating() {
        return session->frames_until(
            [&] {
                return session->net_signals() == std::vector<std::string>{"peer_authenticating(1)"};
            },
            5s);
    }

    std::unique_ptr<game::EventLog> log;
    std::unique_ptr<game::Accounts> accounts;
    int made_ids = 0;
    int executable_port = 0;
    std::unique_ptr<game::GameServer> server;
};

struct LoginRow {
    const char* name;
    std::string payload;
    bool accept = false;
    const char* logged = ""; // the end of the logged line: the payload and the outcome
    bool player_init = false;
};

const LoginRow login_rows[] = {
    {"token", R"({"t":"ALICETOKENALICETOKENALICET"})", true,
     R"("auth":{"t":"ALICETOKENALICETOKENALICET"},"outcome":"accepted"})", false},
    {"login", R"({"l":"alice","p":"alice-secret"})", true,
     R"("auth":{"l":"alice","p":"<redacted>"},"outcome":"accepted"})", true},
    {"signup", R"({"l":"dora","p":"dora-secret","u":true})", true,
     R"("auth":{"l":"dora","p":"<redacted>","u":true},"outcome":"accepted"})", true},
    {"bad_password", R"({"l":"alice","p":"guess"})", false,
     R"("auth":{"l":"alice","p":"<redacted>"},"outcome":"auth_bad_password"})"},
    {"unknown_token", R"({"t":"WHOAMI"})", false,
     R"("auth":{"t":"WHOAMI"},"outcome":"auth_unknown_token"})"},
    {"bad_json", R"({"l":"alice","p":)", false,
     R"("auth":{"unreadable":17},"outcome":"auth_malformed"})"},
    {"taken_login", R"({"l":"bob","p":"bob-secret-2","u":true})", false,
     R"("auth":{"l":"bob","p":"<redacted>","u":true},"outcome":"auth_login_taken"})"},
    {"oversized_json", R"({"l":"alice","p":")" + std::string(2000, 'x') + R"("})", false,
     R"("auth":{"l":"alice","p":"<redacted>"},"outcome":"auth_oversized"})"},
};

class ServerLogin : public ServerOnline, public testing::WithParamInterface<LoginRow> {};

TEST_P(ServerLogin, EndsInTheEnginesSignalsAndTheLoggedPayload) {
    const LoginRow& row = GetParam();
    const std::vector<std::string> accepted = {"peer_authenticating(1)", "connected_to_server()",
                                               "peer_connected(1)"};
    const std::vector<std::string> refused = {
        "peer_authenticating(1)", "peer_authentication_failed(1)", "server_disconnected()"};
    Serve();
    fakeengine::PeerState* peer = Connect();
    ASSERT_TRUE(Authenticating());
    Answer(row.payload);
    const std::vector<std::string>& expected = row.accept ? accepted : refused;
    EXPECT_TRUE(session->frames_until([&] { return session->net_signals() == expected; }, 8s))
        << testing::PrintToString(session->net_signals());
    if (row.accept) {
        // Let the joining messages arrive before the server stops.
        session->frames_until([&] { return false; }, 200ms);
        EXPECT_EQ(peer->status, fakeengine::connection::connected);
    }
    server->stop();
    const std::vector<std::string> lines = log->lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().ends_with(row.logged)) << lines.front();
    bool init = false;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        init = init || (line.find(R"("dir":"out")") != std::string::npos &&
                        line.find(R"("method":"player_init")") != std::string::npos);
    }
    EXPECT_EQ(init, row.player_init) << "a fresh login, and only one, gets player_init";
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ServerLogin, testing::ValuesIn(login_rows),
                         [](const testing::TestParamInfo<LoginRow>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ServerOnline, TheExecutableLogsInFromItsFilesAndWritesItsLog) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("server-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "accounts.json") << test_accounts().dump();
    std::ofstream(folder / "match.json") << test_match().dump();
    const std::string log_file = (folder / "events.jsonl").string();
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(output[1], 1);
        close(output[0]);
        close(output[1]);
        const std::string accounts_file = (folder / "accounts.json").string();
        const std::string match_file = (folder / "match.json").string();
        execl(GD_FAKESERVER_PATH, GD_FAKESERVER_PATH, "--port", "0", "--accounts",
              accounts_file.c_str(), "--match", match_file.c_str(), "--log", log_file.c_str(),
              "--exit-when-empty", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    std::string line;
    char character = 0;
    while (read(output[0], &character, 1) == 1 && character != '\n') {
        line += character;
    }
    close(output[0]);
    ASSERT_TRUE(line.starts_with("LISTENING ")) << line;
    executable_port = std::stoi(line.substr(10));
    fakeengine::PeerState* peer = Connect();
    ASSERT_TRUE(Authenticating());
    Answer(R"({"t":"BOBTOKENBOBTOKENBOBTOKENBO"})");
    EXPECT_TRUE(session->frames_until(
        [&] { return peer->status == fakeengine::connection::connected; }, 5s));
    Variant multiplayer_peer = CallEngine(Multiplayer(), "MultiplayerAPI", "get_multiplayer_peer");
    Variant closed =
        CallEngine(fakeengine::variant_object(multiplayer_peer), "MultiplayerPeer", "close");
    fakeengine::variant_destroy(closed, "server test");
    fakeengine::variant_destroy(multiplayer_peer, "server test");
    int status = -1;
    for (int wait = 0; wait < 500 && waitpid(child, &status, WNOHANG) == 0; ++wait) {
        std::this_thread::sleep_for(10ms);
    }
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the server did not leave once empty";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream input(log_file);
    std::vector<Json> events;
    for (std::string text; std::getline(input, text);) {
        events.push_back(Json::parse(text));
    }
    std::filesystem::remove_all(folder);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0]["outcome"], "accepted");
    EXPECT_EQ(events[0]["auth"].dump(), R"({"t":"BOBTOKENBOBTOKENBOBTOKENBO"})");
    EXPECT_EQ(events[1]["event"], "join");
    EXPECT_EQ(events[1]["player"], "PLAYERBOB");
    EXPECT_EQ(events.back()["event"], "disconnect");
}

} // namespace
} // namespace server_test
