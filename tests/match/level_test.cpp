// The level: its RPCs read back, what it relays to the HUD, the inventory and the player, the
// lobby dropping the start-wave request, the game-over rule, the tower spawn function and the
// offline start with the game's player and refusing a player scene of the wrong class.
#include "classdb/Viewport/Viewport.h"
#include "core/builtins.h"
#include "core/net.h"
#include "core/timeline.h"
#include "fixture.h"
#include "pkg/api/api.h"
#include "pkg/enemy/enemy.h"
#include "pkg/items/items.h"
#include "pkg/level/level.h"
#include "pkg/resources/resources.h"
#include "variant/owned.h"
#include "pkg/scenes/projectile/engine.h"
#include "pkg/scenes/towers/engine.h"
#include "pkg/scenes/towers/tower/tower.h"
#include "variant/owned.h"

#include <string>
#include <vector>

namespace match_test {
namespace {

using pkg::enemy::GoEnemy;
using pkg::level::GoLevel;

// Stands in for the members of the groups the level calls.
class LevelProbe : public gd::gdclass::Extension<LevelProbe, gd::Node> {
public:
    // A method must be bound here to be callable by name through the engine. A probe method left
    // out of this list would record nothing, and the expected call lists below would come up
    // short.
    static gd::gdclass::ClassDescription describe() {
        return gd::gdclass::Describe<LevelProbe>("LevelProbe", "Node")
            .Method("GameOver", &LevelProbe::GameOver)
            .Method("InfoLevel", &LevelProbe::InfoLevel)
            .Method("InfoWave", &LevelProbe::InfoWave)
            .Method("SetLobby", &LevelProbe::SetLobby)
            .Method("WaveEnd", &LevelProbe::WaveEnd)
            .Done();
    }
    // Flags are written through std::to_string, so true reads "1". Only the number of heads is
    // kept: a win with one head is recorded as "game_over 1 heads=1".
    void GameOver(bool win, pkg::items::Items prize) {
        calls.push_back("game_over " + std::to_string(win) +
                        " heads=" + std::to_string(prize.Heads.size()));
    }
    // The lobby flag comes first and is added by the level, not sent to it: InfoLevel(5, 10) on
    // the lobby arrives here as "info_level 1 5 10".
    void InfoLevel(bool lobby, std::int64_t builds, std::int64_t waves) {
        calls.push_back("info_level " + std::to_string(lobby) + " " + std::to_string(builds) + " " +
                        std::to_string(waves));
    }
    void InfoWave(std::int64_t total, std::int64_t wave, std::int64_t enemies) {
        calls.push_back("info_wave " + std::to_string(total) + " " + std::to_string(wave) + " " +
                        std::to_string(enemies));
    }
    void SetLobby(bool lobby) { calls.push_back("set_lobby " + std::to_string(lobby)); }
    void WaveEnd() { calls.push_back("wave_end"); }

    // Entries stay in order of arrival and pile up until a test clears them, so comparing the
    // whole vector checks order, count and values at once.
    std::vector<std::string> calls;
};

// Each test starts with a running engine session and the game marked online. The offline tests
// switch the flag themselves, and those that need changed project files also call Stop and Begin
// again for a second session.
class Level : public Match {
protected:
    void SetUp() override {
        Match::SetUp();
        // Has to follow Match::SetUp, whose Begin resets the library and starts the session this
        // class is registered in. The tests that call Begin a second time do without a probe.
        ASSERT_TRUE(gd::gdclass::Register<LevelProbe>());
        pkg::api::SetOnline();
    }
    void TearDown() override {
        // The online flag is set through free functions and is not held by the fixture, so it is
        // put back here rather than left on for the next test.
        pkg::api::SetOffline();
        Match::TearDown();
    }
    // Besides returning the game value, this points `node` at the new level, replacing the
    // previous one. The reference belongs to that node and must not be used once the node is
    // freed.
    GoLevel& MakeLevel(std::string_view path) {
        node = Instance(path);
        return ValueOf<GoLevel>(node);
    }
    // The group is what lets the level reach the probe, so the group string has to match the one
    // the level calls. The reference is valid as long as the probe's node lives.
    LevelProbe& MakeProbe(std::u32string_view name, std::string_view group) {
        Object* probe = Add("LevelProbe", name);
        gd::Node(probe).add_to_group(group, false);
        return ValueOf<LevelProbe>(probe);
    }
    // Gives the names of all RPCs the session has recorded, oldest first. Nothing is cleared
    // between calls, so a later check in the same test has to list the earlier RPCs too.
    std::vector<std::string> Sent() {
        Settle();
        std::vector<std::string> methods;
        for (const fakeengine::RpcCall& call : session->rpc_calls()) {
            methods.push_back(call.method);
        }
        return methods;
    }
    // The array has to be made inside the variant before its bytes can be assigned. The variant
    // owns it and does not release it by itself: whoever receives the result must pass it to
    // variant_destroy.
    static fakeengine::Variant Bytes(std::string_view text) {
        fakeengine::Variant bytes{};
        bytes.type = fakeengine::PackedByteArray;
        fakeengine::packed_make(fakeengine::PackedByteArray, bytes.data, "match test");
        fakeengine::packed_data(fakeengine::PackedByteArray, bytes.data, "match test")
            ->bytes.assign(text.begin(), text.end());
        return bytes;
    }
    // The level made last by MakeLevel, null before the first call.
    Object* node = nullptr;
};

TEST_F(Level, OnlineItRegistersItsRPCsJoinsLevelsAndAsksForItsLimits) {
    MakeLevel("res://levels/level1.tscn");
    struct Expected {
        const char* name;
        std::int64_t mode;
    };
    // The table splits by direction: the two requests the level sends, wave_start and
    // get_info_level, carry mode 1, and the messages it receives from the server carry mode 2.
    // Channel and transfer mode are the same for all seven.
    for (const Expected rpc :
         {Expected{"wave_start", 1}, Expected{"wave_end", 2}, Expected{"game_over", 2},
          Expected{"get_info_level", 1}, Expected{"info_level", 2}, Expected{"info_wave", 2},
          Expected{"info_build", 2}}) {
        const std::optional<fakeengine::RpcConfig> config =
            engine().network->rpc_config(node, rpc.name);
        // A missing registration ends the test here, because the checks below dereference the
        // optional.
        ASSERT_TRUE(config.has_value()) << rpc.name;
        EXPECT_EQ(config->mode, rpc.mode) << rpc.name;
        EXPECT_EQ(config->channel, 2) << rpc.name;
        EXPECT_EQ(config->transfer_mode, 2) << rpc.name;
    }
    EXPECT_NE(std::find(engine().scene->node(node)->groups.begin(),
                        engine().scene->node(node)->groups.end(), "levels"),
              engine().scene->node(node)->groups.end());
    // Exact equality: joining the tree sends this one request and nothing else.
    EXPECT_EQ(Sent(), std::vector<std::string>{"get_info_level"});
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Level, TheLobbyDropsTheStartWaveRequest) {
    GoLevel& lobby = MakeLevel("res://levels/lobby.tscn");
    EXPECT_TRUE(lobby.IsLobby);
    // The refusal happens before anything is sent, so the list below still holds only the request
    // made on joining.
    lobby.WaveStart();
    EXPECT_EQ(Sent(), std::vector<std::string>{"get_info_level"});
    // queue_free only marks the node; the frame that follows removes it, so the lobby is gone
    // before the second level is made.
    gd::Node(node).queue_free();
    session->frame();
    GoLevel& level = MakeLevel("res://levels/level5.tscn");
    level.WaveStart();
    // The list covers the whole session: the lobby's request, then level5's own on joining, then
    // the wave_start that a level other than the lobby does send.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"get_info_level", "get_info_level", "wave_start"}));
}

TEST_F(Level, TheServersLevelMessagesReachTheHudAndTheInventory) {
    LevelProbe& hud = MakeProbe(U"Hud", "go_hud");
    LevelProbe& inventory = MakeProbe(U"Inventory", "inventory");
    GoLevel& lobby = MakeLevel("res://levels/lobby.tscn");
    lobby.InfoLevel(5, 10);
    lobby.InfoWave(10, 2, 7);
    lobby.WaveEnd();
    Settle();
    // The HUD gets all three messages in the order they came in, while the inventory hears only
    // whether this is the lobby.
    EXPECT_EQ(hud.calls,
              (std::vector<std::string>{"info_level 1 5 10", "info_wave 10 2 7", "wave_end"}));
    EXPECT_EQ(inventory.calls, std::vector<std::string>{"set_lobby 1"});
}

// Calls go in through the network's receive_rpc instead of the C++ methods, since the engine
// checks argument count and types on that path, before any game code runs.
TEST_F(Level, ServerCallsWithArgumentsOfTheWrongTypeStopAtTheEngine) {
    LevelProbe& hud = MakeProbe(U"Hud", "go_hud");
    LevelProbe& player = MakeProbe(U"Player", "player");
    MakeLevel("res://levels/level1.tscn");
    Object* level = node;
    Object* enemy = Instance("res://scenes/enemies/tank.tscn");
    ASSERT_NE(enemy, nullptr);
    GoEnemy& tank = ValueOf<GoEnemy>(enemy);
    const auto number = [](std::int64_t value) {
        fakeengine::Variant out{};
        fakeengine::variant_set_integer(out, value);
        return out;
    };
    const auto flag = [](bool value) {
        fakeengine::Variant out{};
        fakeengine::variant_set_boolean(out, value);
        return out;
    };
    struct Case {
        Object* target;
        std::string method;
        std::vector<fakeengine::Variant> arguments;
        std::string refusal; // what the engine says after "<class>::<method>': "
    };
    std::vector<Case> cases;
    cases.push_back({level,
                     "info_level",
                     {Text(U"5"), number(10)},
                     "Cannot convert argument 1 from String to int."});
    cases.push_back({level,
                     "info_wave",
                     {number(10), number(2), Text(U"7")},
                     "Cannot convert argument 3 from String to int."});
    cases.push_back({level,
                     "info_build",
                     {number(1), Text(U"1")},
                     "Cannot convert argument 2 from String to int."});
    cases.push_back({level,
                     "game_over",
                     {flag(true), Text(U"{}")},
                     "Cannot convert argument 2 from String to PackedByteArray."});
    // Here the second argument has the right type, so the refusal must name argument 1; the case
    // before has them the other way round.
    cases.push_back({level,
                     "game_over",
                     {Text(U"true"), Bytes("{}")},
                     "Cannot convert argument 1 from String to bool."});
    cases.push_back({level,
                     "info_wave",
                     {number(10), number(2)},
                     "Method expected 3 argument(s), but called with 2."});
    cases.push_back(
        {level, "wave_end", {number(1)}, "Method expected 0 argument(s), but called with 1."});
    cases.push_back({enemy,
                     "hit",
                     {Text(U"5"), number(30), number(60)},
                     "Cannot convert argument 1 from String to float."});
    cases.push_back({enemy,
                     "attack",
                     {Text(U"(1, 2, 3)")},
                     "Cannot convert argument 1 from String to Vector3."});
    cases.push_back(
        {enemy, "die", {flag(true)}, "Method expected 0 argument(s), but called with 1."});
    for (Case& test : cases) {
        // receive_rpc takes pointers, so these refer to the variants in test.arguments, which must
        // stay alive until the call has settled.
        std::vector<const fakeengine::Variant*> arguments;
        for (const fakeengine::Variant& argument : test.arguments) {
            arguments.push_back(&argument);
        }
        // The log keeps growing over the cases. Remembering its length lets the loop below read
        // only what this call added.
        const std::size_t before = session->log().size();
        engine().network->receive_rpc(test.target, test.method, -1,
                                      std::span(arguments.data(), arguments.size()), 1);
        Settle();
        std::string errors;
        const std::vector<fakeengine::LogEntry> entries = session->log();
        for (std::size_t index = before; index < entries.size(); ++index) {
            if (entries[index].kind == "error") {
                errors += entries[index].description + "\n";
            }
        }
        EXPECT_TRUE(Contains(errors, "RPC - '")) << test.method << ": " << errors;
        // For the first case the text looked for is "::info_level': Cannot convert argument 1 from
        // String to int.", which ties the refusal to the method as well as to the reason.
        EXPECT_TRUE(Contains(errors, "::" + test.method + "': " + test.refusal))
            << test.method << ": " << errors;
        for (fakeengine::Variant& argument : test.arguments) {
            fakeengine::variant_destroy(argument, "match test");
        }
    }
    // Nothing reached the game: no screen told, no bar moved, no shot, the enemy still shown.
    EXPECT_TRUE(hud.calls.empty());
    EXPECT_TRUE(player.calls.empty());
    EXPECT_FALSE(tank.Pawn.HPBar->Sprite3D.is_visible());
    ASSERT_NE(tank.ProjectilePool, nullptr);
    EXPECT_EQ(tank.ProjectilePool->Size(), 0U);
    EXPECT_TRUE(tank.Pawn.Model.is_visible());
    EXPECT_FALSE(session->quit_requested());
    // The strict engine reports each refused call as well; those are the calls above.
    for (const std::string& failure : session->failures()) {
        // Both kinds of refusal contain this word, "Cannot convert argument 1" as well as
        // "argument(s)", so a failure of another sort still fails the test before the list is
        // cleared.
        EXPECT_TRUE(Contains(failure, "argument")) << failure;
    }
    session->clear_failures();
}

TEST_F(Level, GameOverTellsThePlayerWithThePrizeOnlyForAWin) {
    LevelProbe& player = MakeProbe(U"Player", "player");
    GoLevel& level = MakeLevel("res://levels/level1.tscn");
    const std::string prize = R"({"heads":[{"id":"H1","model":"heads/head1"}]})";
    struct Case {
        bool win;
        std::string bytes;
        std::string call;
        bool unreadable;
    };
    // The second case sends a readable prize with a loss and expects no heads. The last shows that
    // a prize that cannot be parsed is logged, yet the player is still told of the win, with an
    // empty prize.
    const Case cases[] = {
        {true, prize, "game_over 1 heads=1", false},
        {false, prize, "game_over 0 heads=0", false},
        {true, "{}", "game_over 1 heads=0", false},
        {true, "not json", "game_over 1 heads=0", true},
    };
    for (const Case& test : cases) {
        // One level and one probe serve all the cases, so the previous case's call has to go
        // first.
        player.calls.clear();
        const std::string log = LoggedOver([&] {
            level.GameOver(test.win,
                           std::vector<std::uint8_t>(test.bytes.begin(), test.bytes.end()));
        });
        EXPECT_EQ(player.calls, std::vector<std::string>{test.call}) << test.bytes;
        EXPECT_EQ(Contains(log, "Unmarshal"), test.unreadable) << log;
    }
}

TEST_F(Level, TheTowerSpawnFunctionPlacesATowerAndRefusesWhatItCannotUse) {
    MakeLevel("res://levels/level1.tscn");
    Object* spawner = Child(node, U"MPSpawnTowers");
    // Calls the spawn function the level stored on the spawner, as the engine would. It takes over
    // `data` and destroys it. The object pointer is read before the result is destroyed; a node is
    // not reference counted, so it outlives the variant and the caller must free it.
    const auto call = [&](fakeengine::Variant data) {
        auto function = spawner->properties.find("spawn_function");
        EXPECT_NE(function, spawner->properties.end());
        const fakeengine::Variant* arguments[] = {&data};
        fakeengine::Variant result{};
        gd::gdextension::CallError error{};
        fakeengine::callable_call(function->second.data, arguments, 1, result, error, "match test");
        fakeengine::variant_destroy(data, "match test");
        Object* made =
            result.type == fakeengine::ObjectType ? fakeengine::variant_object(result) : nullptr;
        fakeengine::variant_destroy(result, "match test");
        return made;
    };
    const std::string good =
        R"({"player-id":"P1","tower-data":null,"transform":{"Basis":{"X":{"X":1,"Y":0,"Z":0},)"
        R"("Y":{"X":0,"Y":1,"Z":0},"Z":{"X":0,"Y":0,"Z":1}},"Origin":{"X":4,"Y":0,"Z":-6}}})";
    Object* tower = call(Bytes(good));
    ASSERT_NE(tower, nullptr);
    EXPECT_EQ(tower->instance_class->name, "GoTower");
    // The function was called directly, so no spawner has put the tower in the tree and nothing
    // else would free it.
    Free(tower);
    // Three ways to be refused: JSON that breaks off, a player id that holds a path, and a
    // coordinate of 1e40, which is valid JSON but beyond the range of a 32-bit float (about
    // 3.4e38).
    for (const std::string& bad : {std::string("{"), std::string(R"({"player-id":"../P1"})"),
                                   std::string(R"({"transform":{"Origin":{"X":1e40}}})")}) {
        Object* made = nullptr;
        const std::string log = LoggedOver([&] { made = call(Bytes(bad)); });
        EXPECT_EQ(made, nullptr) << bad;
        EXPECT_TRUE(Contains(log, "json.Unmarshal")) << bad << log;
    }
}

TEST_F(Level, OfflineAPlayerSceneOfAnotherClassEndsTheGame) {
    pkg::api::SetOffline();
    // SetUp has already started a session over an unchanged copy. The replaced scene has to be in
    // the project before the engine starts, hence a second start.
    Stop();
    Begin([](const fs::path& copy) {
        fs::create_directories(copy / "scenes/player");
        std::ofstream(copy / "scenes/player/player.tscn")
            << "[gd_scene format=3]\n\n[node name=\"Player\" type=\"Node3D\"]\n";
    });
    const std::string log = LoggedOver([&] { MakeLevel("res://levels/level1.tscn"); });
    EXPECT_TRUE(Contains(log, "pl not GoPlayer")) << log;
    EXPECT_TRUE(session->quit_requested());
    EXPECT_EQ(session->exit_code(), 1);
    // The mouse was captured first, and nothing but the level is left behind.
    EXPECT_EQ(engine().input->mouse_mode, 2);
    // "Player" is the root name in the replaced scene; finding no such child shows that the
    // refused instance was not added to the level.
    EXPECT_EQ(Child(node, U"Player"), nullptr);
}

TEST_F(Level, OfflineTheSavedVideoSettingsReachTheMapWithoutASettingsScreen) {
    struct Case {
        std::string saved; // the settings file; empty for none
        std::int64_t debugDraw;
    };
    const Case cases[] = {
        {R"({"video":{"environment":{"debug-draw":1}}})", 1},
        {R"({"video":{"environment":{"debug-draw":4}}})", 4},
        {"", 0},
    };
    // Every case gets its own project copy and session, so the value expected without a file
    // cannot be left over from the case before.
    for (const Case& test : cases) {
        pkg::api::SetOffline();
        Stop();
        Begin([&](const fs::path& copy) {
            if (!test.saved.empty()) {
                // Begin runs this callback before it creates the user directory itself, so the
                // directory has to be made here for the file to be written.
                fs::create_directories(copy / "user");
                std::ofstream(copy / "user/settings.json") << test.saved;
            }
        });
        MakeLevel("res://levels/level1.tscn");
        const auto debugDraw =
            static_cast<std::int64_t>(gd::Viewport(session->root()).get_debug_draw());
        EXPECT_EQ(debugDraw, test.debugDraw) << test.saved;
        // The record is the level's own: no settings screen joins the tree, none is left over
        // (the fixture's end finds no leak).
        std::vector<Object*> pending{session->root()};
        // Walks the whole tree from the root window with an explicit stack. Nodes of plain engine
        // classes have no instance_class, so the pointer is tested before the name is read.
        while (!pending.empty()) {
            Object* next = pending.back();
            pending.pop_back();
            EXPECT_FALSE(next->instance_class != nullptr &&
                         next->instance_class->name == "GoSettings")
                << NameOf(next);
            for (Object* child : Children(next)) {
                pending.push_back(child);
            }
        }
        EXPECT_NE(Child(node, U"teapot"), nullptr);
        EXPECT_FALSE(session->quit_requested());
    }
}

// A settings file that fails as it is read (a link to the process's own memory, whose address
// 0 fails with EIO, stands in for a failing disk): the level starts its player with the preset
// and leaves the file as it was.
TEST_F(Level, OfflineASettingsFileThatFailsToReadStillStartsThePlayer) {
    pkg::api::SetOffline();
    Stop();
    Begin([](const fs::path& copy) {
        fs::create_directories(copy / "user");
        fs::create_symlink("/proc/self/mem", copy / "user/settings.json");
    });
    ::testing::internal::CaptureStderr();
    MakeLevel("res://levels/level1.tscn");
    Settle();
    // This message goes to stderr, which LoggedOver does not capture. The two checks below leave
    // out the path between them, because the project directory's name differs from run to run.
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(Child(node, U"teapot"), nullptr);
    EXPECT_FALSE(session->quit_requested());
    EXPECT_TRUE(Contains(errors, "settings Load: read ")) << errors;
    EXPECT_TRUE(Contains(errors, "settings.json: Input/output error\n")) << errors;
    // Had the level written a fresh settings file in its place, this would be a regular file.
    EXPECT_TRUE(fs::is_symlink(project / "user/settings.json"));
}

TEST_F(Level, OfflineTheRealPlayerStartsAtTheRespawnMarkerAndPauseQuitsWithZero) {
    pkg::api::SetOffline();
    GoLevel& level = MakeLevel("res://levels/level1.tscn");
    // Offline the player takes the stand-in name "teapot".
    Object* player = Child(node, U"teapot");
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(gd::Node(player).IsClass("GoPlayer"));
    EXPECT_EQ(engine().input->mouse_mode, 2);
    const gd::Vector3 marker = level.RespawnMarker.get_global_transform().Origin;
    // Compared before any further frame runs, so movement of the pawn cannot blur the exact match
    // with the marker.
    const gd::Vector3 pawn = gd::Node3D(Child(player, U"Pawn")).get_global_position();
    EXPECT_EQ(pawn, marker);
    // Running a few frames without a quit first shows that the quit below comes from the key
    // press.
    session->frames(3);
    EXPECT_FALSE(session->quit_requested());
    fakeengine::Timeline timeline;
    timeline.after(1).key(U"Escape", true).key(U"Escape", false);
    session->play(std::move(timeline));
    session->frames(3);
    EXPECT_TRUE(session->quit_requested());
    // Zero sets a quit by the player apart from the failed start with the wrong player scene,
    // which ends with 1.
    EXPECT_EQ(session->exit_code(), 0);
}

} // namespace
} // namespace match_test
