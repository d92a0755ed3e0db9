// The controller: the login through the game's server (saved token, form, user arguments), the
// server's player_init saved, refusals and a missing server, the level spawn function's table,
// and the video settings reaching only the levels.
#include "classdb/LineEdit/LineEdit.h"
#include "core/builtins.h"
#include "online_fixture.h"
#include "pkg/controller/gocontroller.h"
#include "pkg/scenes/players/player/player.h"
#include "pkg/scenes/players/playerNet/playerNet.h"
#include "variant/owned.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace match_test {
namespace {

using namespace std::chrono_literals;
using pkg::controller::GoController;
using pkg::scenes::players::player::GoPlayer;
using pkg::scenes::players::playerNet::GoPlayerNet;

// The token comes from the saved settings, so no form is filled in. The start is checked from four
// sides: the form's visibility, the state of the screens under UI, the log, and the logins the
// server recorded.
TEST_F(Controller, ASavedTokenConnectsAtOnceWithoutTheForm) {
    Serve();
    Launch({"local"}, kAliceToken);
    std::string out;
    GoController* controller = nullptr;
    // Open runs inside the capture because the controller already logs while it starts. The
    // pointer carries it out of the lambda for the checks that follow.
    out = LoggedOver([&] {
        controller = &Open();
        EXPECT_TRUE(Until([] { return pkg::api::online(); }));
    });
    EXPECT_FALSE(gd::Control(Child(node, U"Auth")).is_visible());
    // The screens under UI are the game's own: a closed pause menu and an idle picture renderer
    // that the slots reach through its group.
    ASSERT_NE(controller->UI, nullptr);
    ASSERT_NE(controller->UI->MenuPause, nullptr);
    ASSERT_NE(controller->UI->PreviewParts, nullptr);
    EXPECT_FALSE(controller->UI->MenuPause->Super().is_visible());
    EXPECT_TRUE(controller->UI->PreviewParts->Super().is_in_group("previews_parts_maker"));
    EXPECT_FALSE(controller->UI->PreviewParts->Super().is_processing());
    EXPECT_TRUE(Contains(out, "Connecting")) << out;
    EXPECT_TRUE(Contains(out, "\"srvURL\": \"localhost\"")) << out;
    EXPECT_TRUE(Contains(out, "Authenticating")) << out;
    EXPECT_TRUE(Contains(out, "Connected")) << out;
    EXPECT_FALSE(Contains(out, kAliceToken)) << "no log line holds the token";
    // Comparing with a one-element vector checks the count as well as the content: a second login
    // would fail here too. A token login is an object with the single key "t". The raw string
    // stops before the closing quote so that the token can be joined in.
    EXPECT_EQ(Logins(), std::vector<std::string>{std::string(R"({"t":")") + kAliceToken + "\"}"});
}

// One row of the table: the user arguments and the saved token go in, the host in the connection's
// log line and the exact login text come out.
struct ArgumentCase {
    std::vector<std::string> arguments;
    std::string saved;
    std::string host;
    std::string payload;
};
// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing row, in
// place of a dump of the struct's bytes.
void PrintTo(const ArgumentCase& test, std::ostream* out) {
    for (const std::string& argument : test.arguments) {
        *out << argument << " ";
    }
    *out << "saved " << test.saved;
}

// One connection a test: each case runs in a process of its own under CTest.
class Arguments : public Controller, public ::testing::WithParamInterface<ArgumentCase> {};

// The wait is for a login to arrive, not for the client to be online, so a row does not depend on
// whether the server accepts its token. The host is read from the log alone. Even the row that
// expects the production host expects its login in the test server's record.
TEST_P(Arguments, TheUserArgumentsChooseTheHostAndTheToken) {
    const ArgumentCase& test = GetParam();
    Serve();
    Launch(test.arguments, test.saved);
    const std::string out = LoggedOver([&] {
        Open();
        EXPECT_TRUE(Until([&] { return !Logins().empty(); })) << test.payload;
    });
    EXPECT_TRUE(Contains(out, "\"srvURL\": \"" + test.host + "\"")) << out;
    EXPECT_EQ(Logins(), std::vector<std::string>{test.payload}) << out;
}

// Row by row: with "local", "token=abc" wins over the saved token. Without "local" the same
// argument is ignored, the saved token is sent and the host is the production one. "xtoken=abc"
// does not begin with "token=", so it is sent whole as the token. An empty "token=" falls back to
// the saved token, and the "token=later" after it is not taken up.
INSTANTIATE_TEST_SUITE_P(
    Table, Arguments,
    ::testing::Values(
        ArgumentCase{{"local", "token=abc"}, "SAVEDTOKEN", "localhost", R"({"t":"abc"})"},
        ArgumentCase{{"token=abc"},
                     kAliceToken,
                     std::string(pkg::controller::kProductionHost),
                     std::string(R"({"t":")") + kAliceToken + "\"}"},
        ArgumentCase{{"local", "xtoken=abc"}, kAliceToken, "localhost", R"({"t":"xtoken=abc"})"},
        ArgumentCase{{"local", "token=", "token=later"},
                     kAliceToken,
                     "localhost",
                     std::string(R"({"t":")") + kAliceToken + "\"}"}));

// With an empty saved token the form stays open, and the connection waits for the button. The test
// fills in the two line edits and emits the button's own "pressed" signal, so the whole path from
// the scene's controls to the server is exercised.
TEST_F(Controller, TheFormsLoginReachesTheServerWithoutThePasswordInTheLog) {
    Serve();
    Launch({"local"}, "");
    Open();
    Object* auth = Child(node, U"Auth");
    EXPECT_TRUE(gd::Control(auth).is_visible());
    gd::LineEdit(Child(auth, U"UI/Box/LineEditLogin")).set_text("alice");
    gd::LineEdit(Child(auth, U"UI/Box/LineEditPass")).set_text("alice-secret");
    bool logged = false;
    // The capture spans the press and the wait, so it covers what is logged up to the moment the
    // login reaches the server, which is where a leaked password would show.
    const std::string out = LoggedOver([&] {
        Emit(Child(auth, U"UI/Box/Buttons/ButtonSignIn"), "pressed");
        logged = Until([&] { return !Logins().empty(); });
    });
    EXPECT_TRUE(logged);
    EXPECT_FALSE(gd::Control(auth).is_visible());
    EXPECT_EQ(Logins(), std::vector<std::string>{R"({"l":"alice","p":"<redacted>"})"});
    EXPECT_FALSE(Contains(out, "alice-secret")) << "no log line holds the password";
}

TEST_F(Controller, PlayerInitFromTheServerRewritesTheSettingsFile) {
    // A saved token starts the connection, which registers the controller's RPCs.
    Launch({"local"}, "OLDTOKENOLDTOKENOLDTOKENOL", 1);
    Open();
    session->frame();
    // These variants belong to the test. The delivery takes pointers to them, so they must outlive
    // the call and are destroyed by hand right after it.
    fakeengine::Variant token = Text(U"NEWTOKENNEWTOKENNEWTOKENNE");
    fakeengine::Variant name = Text(U"Alice");
    fakeengine::Variant id = Text(U"PLAYERALICE");
    // The last argument is the sender's peer id. In Godot's multiplayer the server is peer 1, so
    // this call arrives as the server's own.
    session->deliver_rpc(node, "player_init", {&token, &name, &id}, 1);
    for (fakeengine::Variant* value : {&token, &name, &id}) {
        fakeengine::variant_destroy(*value, "match test");
    }
    Settle();
    std::ifstream in(project / "user/settings.json");
    const std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(Contains(saved, "NEWTOKENNEWTOKENNEWTOKENNE")) << saved;
    EXPECT_TRUE(Contains(saved, "PLAYERALICE")) << saved;
    EXPECT_TRUE(Contains(saved, "\"Alice\"")) << saved;
    // The old token must be gone, not merely followed by the new one: the settings are replaced.
    // The new token does not contain "OLDTOKEN", so the search cannot match it by accident.
    EXPECT_FALSE(Contains(saved, "OLDTOKEN")) << saved;
}

// The server is running but does not know this token. A refusal is an ordinary outcome: the player
// lands in the main menu with the game still running, unlike a connection that cannot be made,
// which quits with code 1.
TEST_F(Controller, ARefusedLoginReturnsToTheMainMenu) {
    Serve();
    Launch({"local"}, "UNKNOWNTOKENUNKNOWNTOKENUN");
    const std::string out = LoggedOver([&] {
        Open();
        // The scene can be null while one scene replaces another, so the pointer is checked before
        // its name is read.
        EXPECT_TRUE(Until([&] {
            return session->current_scene() != nullptr &&
                   NameOf(session->current_scene()) == "Main";
        }));
    });
    EXPECT_TRUE(Contains(out, "Disconnected")) << out;
    EXPECT_FALSE(pkg::api::online());
    // Mode 0 is Godot's visible mouse cursor, which the menu needs to be usable.
    EXPECT_EQ(engine().input->mouse_mode, 0);
    EXPECT_FALSE(session->quit_requested());
}

// Serve is not called, so nothing answers the connection attempt. The wait ends when the
// controller asks the game to quit.
TEST_F(Controller, WithoutAServerTheConnectionFailsAndTheGameQuits) {
    Launch({"local"}, kAliceToken, 9);
    const std::string out = LoggedOver([&] {
        Open();
        EXPECT_TRUE(Until([&] { return session->quit_requested(); }));
    });
    EXPECT_TRUE(Contains(out, "Server Connection Failed")) << out;
    EXPECT_EQ(session->exit_code(), 1);
    EXPECT_FALSE(pkg::api::online());
}

// The form's signal is emitted directly, twice in a row with no frame between, so the second send
// meets a connection that is still being made. It must be turned away with a log line and leave
// the first one alone.
TEST_F(Controller, ASecondSendOfTheFormKeepsTheFirstConnection) {
    Launch({"local"}, "", 9);
    GoController& controller = Open();
    ASSERT_NE(controller.Auth, nullptr);
    const std::string out = LoggedOver([&] {
        controller.Auth->SignalSend.Emit();
        controller.Auth->SignalSend.Emit();
    });
    // Counts the occurrences of "Connecting", moving one character past each hit. The search is
    // case-sensitive, so the refusal's "already connecting" does not add to the count.
    std::size_t connecting = 0;
    for (std::size_t at = out.find("Connecting"); at != std::string::npos;
         at = out.find("Connecting", at + 1)) {
        ++connecting;
    }
    EXPECT_EQ(connecting, 1u) << "one peer is built, not a second over the live one\n" << out;
    EXPECT_TRUE(Contains(out, "already connecting")) << out;
    EXPECT_FALSE(session->quit_requested());
}

// Nothing connects here: the level spawner's two signals are emitted by hand, and the loading
// screen has to follow them. It is asserted visible first, so that the later hiding is a real
// change.
TEST_F(Controller, ASpawnedLevelHidesTheLoadingScreenAndItsDespawnShowsItAgain) {
    Launch({}, "");
    GoController& controller = Open();
    ASSERT_NE(controller.Loading, nullptr);
    Object* spawner = Child(node, U"MPSpawnLevels");
    ASSERT_TRUE(controller.Loading->Super().is_visible());
    EmitText(spawner, "spawned", U"level");
    Settle();
    EXPECT_FALSE(controller.Loading->Super().is_visible());
    EmitText(spawner, "despawned", U"level");
    Settle();
    EXPECT_TRUE(controller.Loading->Super().is_visible());
    EXPECT_FALSE(session->quit_requested());
}

// The first child of Players comes from the server over the live connection. The records after it
// are passed straight to SpawnPlayer, which returns the node without adding it to Players.
TEST_F(Controller, TheServerSpawnsTheRealLocalPlayerAndOthersComeAsRemotePlayers) {
    Serve();
    Launch({"local"}, kAliceToken);
    GoController& controller = Open();
    Object* players = Child(node, U"Players");
    // The player arrives some frames after the login, so the test waits for a child before it
    // takes element 0.
    ASSERT_TRUE(Until([&] { return !Children(players).empty(); }));
    Object* local = Children(players)[0];
    ASSERT_TRUE(gd::Node(local).IsClass("GoPlayer"));
    const GoPlayer& player = ValueOf<GoPlayer>(local);
    EXPECT_EQ(player.ID, "PLAYERALICE");
    EXPECT_NE(controller.PeerID(), 0);
    EXPECT_EQ(player.PeerID, controller.PeerID());
    // The player's announcements reach the preloader.
    const std::string part = "res://assets/models/towers/parts/bases/base1.tscn";
    ValueOf<GoPlayer>(local).SignalResourceToLoad.Emit(part);
    Settle();
    EXPECT_TRUE(controller.Loader->Queued(part));

    // One spawn record and what must come of it: the class of the root, or nothing plus a log
    // line.
    struct Case {
        std::string data;
        std::string made; // the root's class; empty when nothing is spawned
        std::string logged;
    };
    // The peer id is given out when the connection is made, so the record for this client's own
    // player has to be built at run time.
    const std::string own = std::to_string(controller.PeerID());
    // In a record "p" becomes the player's ID and "e" its PeerID. PLAYERBOB with 77 is somebody
    // else and gives a GoPlayerNet with those two values. PLAYERALICE with this client's own peer
    // id asks for a local player while the first one lives, so the result is null.
    const Case cases[] = {
        {R"({"p":"PLAYERBOB","e":77})", "GoPlayerNet", ""},
        {R"({"p":"PLAYERALICE","e":)" + own + "}", "", "second local player"},
    };
    for (const Case& test : cases) {
        gd::Node made;
        const std::string out = LoggedOver([&] {
            made = controller.SpawnPlayer(
                std::vector<std::uint8_t>(test.data.begin(), test.data.end()));
        });
        EXPECT_EQ(made.is_null(), test.made.empty()) << test.data;
        if (!test.logged.empty()) {
            EXPECT_TRUE(Contains(out, test.logged)) << out;
        }
        if (!made.is_null()) {
            EXPECT_TRUE(made.IsClass(test.made)) << test.data;
            // The node has no parent that would free it, so the test owns it and frees it after
            // the checks.
            auto* remote = static_cast<Object*>(made.engine_pointer());
            EXPECT_EQ(ValueOf<GoPlayerNet>(remote).ID, "PLAYERBOB");
            EXPECT_EQ(ValueOf<GoPlayerNet>(remote).PeerID, 77);
            Free(remote);
        }
    }
    EXPECT_FALSE(session->quit_requested());
}

// The server may despawn this client's player and spawn it again: a second record is refused only
// while the first player lives.
TEST_F(Controller, ADespawnedLocalPlayerIsSpawnedAgain) {
    Serve();
    Launch({"local"}, kAliceToken);
    GoController& controller = Open();
    Object* players = Child(node, U"Players");
    ASSERT_TRUE(Until([&] { return !Children(players).empty(); }));
    // The same bytes are used for both calls below: accepted once the first player is gone,
    // refused when its successor is in place. What decides is the living player, not the content
    // of the record.
    const std::string own =
        R"({"p":"PLAYERALICE","e":)" + std::to_string(controller.PeerID()) + "}";
    const std::vector<std::uint8_t> data(own.begin(), own.end());
    // Freed as the spawner frees a despawned node.
    gd::Node(Children(players)[0]).queue_free();
    // queue_free takes effect at the end of a frame, so without this one the old player would
    // still be alive and the new record would be refused.
    session->frame();
    ASSERT_TRUE(Children(players).empty());
    gd::Node again;
    std::string out = LoggedOver([&] { again = controller.SpawnPlayer(data); });
    ASSERT_FALSE(again.is_null()) << out;
    EXPECT_TRUE(again.IsClass("GoPlayer"));
    EXPECT_FALSE(Contains(out, "second local player")) << out;
    // SpawnPlayer hands back a node without a parent. Adding it under Players is the spawner's
    // part, which the test plays here.
    gd::Node(players).add_child(again, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
    session->frame();
    gd::Node refused;
    out = LoggedOver([&] { refused = controller.SpawnPlayer(data); });
    EXPECT_TRUE(refused.is_null());
    EXPECT_TRUE(Contains(out, "second local player")) << out;
    EXPECT_EQ(Children(players).size(), 1U);
    EXPECT_FALSE(session->quit_requested());
}

// The tree keeps the multiplayer the controller installed; a connection that fails after the
// controller is gone reaches no handler of it.
TEST_F(Controller, AConnectionThatFailsAfterTheControllerLeftCallsNothingOfIt) {
    // The first capture proves that an attempt was really under way before the controller is
    // removed. Without that, the silence checked later would prove nothing.
    Launch({"local"}, kAliceToken, 9);
    std::string out = LoggedOver([&] {
        Open();
        session->frame();
    });
    ASSERT_TRUE(Contains(out, "Connecting")) << out;
    gd::Node(node).queue_free();
    out = LoggedOver([&] {
        session->frame();
        // This wait is meant to run out: the three seconds give the pending connection time to
        // fail, and a quit request within them would show that a handler of the freed controller
        // had run.
        EXPECT_FALSE(Until([&] { return session->quit_requested(); }, 3s));
    });
    EXPECT_FALSE(Contains(out, "Server Connection Failed")) << out;
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Controller, APlayerSceneOfAnotherClassEndsTheGameAndLeavesNothingBehind) {
    // The remote player without a server: no peer id, so every record is another player's.
    Launch({}, "");
    GoController& controller = Open();
    controller.ScenePlayerNet =
        gd::classdb::Resource::Load<gd::PackedScene>("res://levels/parts/core.tscn");
    // If the scene failed to load, the spawn would fail for another reason than the class of its
    // root, so this is settled before the call.
    ASSERT_FALSE(controller.ScenePlayerNet.is_null());
    const std::string data = R"({"p":"PLAYERBOB","e":77})";
    gd::Node made;
    const std::string out = LoggedOver([&] {
        made = controller.SpawnPlayer(std::vector<std::uint8_t>(data.begin(), data.end()));
    });
    EXPECT_TRUE(made.is_null());
    EXPECT_TRUE(Contains(out, "playerInstance is not a GoPlayerNet")) << out;
    EXPECT_TRUE(session->quit_requested());
    EXPECT_EQ(session->exit_code(), 1);
    EXPECT_TRUE(Children(Child(node, U"Players")).empty());
    // The refused instance is freed: the fixture's end finds no leak.
}

// The same class check on the path of the local player, this time with the record coming from the
// server. The log is captured during the wait because the spawn happens inside it.
TEST_F(Controller, TheServersOwnPlayerOfAnotherClassEndsTheGameAndLeavesNothingBehind) {
    Serve();
    Launch({"local"}, kAliceToken);
    GoController& controller = Open();
    // Changed before the server's spawn arrives: the connection is still being made.
    controller.ScenePlayer =
        gd::classdb::Resource::Load<gd::PackedScene>("res://levels/parts/core.tscn");
    std::string out;
    out = LoggedOver([&] { EXPECT_TRUE(Until([&] { return session->quit_requested(); })); });
    EXPECT_TRUE(Contains(out, "playerInstance is not a GoPlayer")) << out;
    EXPECT_EQ(session->exit_code(), 1);
    EXPECT_TRUE(Children(Child(node, U"Players")).empty());
}

// The spawn functions are called through the callable stored in each spawner's "spawn_function"
// property, not as C++ methods. A value of the wrong type can be passed only this way, since
// SpawnPlayer and SpawnLevel already take bytes.
TEST_F(Controller, SpawnDataThatIsNoByteArrayAbortsThePlayerAndLevelSpawns) {
    Launch({}, "");
    Open();
    struct Case {
        std::u32string spawner;
        std::u32string holder;
        // A factory, not a value: each round makes its own variant and destroys it after the call.
        std::function<fakeengine::Variant()> data;
    };
    const auto number = [] {
        fakeengine::Variant out{};
        fakeengine::variant_set_integer(out, 7);
        return out;
    };
    // The text is a well-formed level record, so what gets it refused is its type and not its
    // content.
    const auto text = [] { return Text(U"{\"name\":\"level1\"}"); };
    const Case cases[] = {
        {U"MPSpawnPlayers", U"Players", text},
        {U"MPSpawnPlayers", U"Players", number},
        {U"MPSpawnLevels", U"Levels", text},
        {U"MPSpawnLevels", U"Levels", number},
    };
    for (const Case& test : cases) {
        Object* spawner = Child(node, test.spawner);
        ASSERT_NE(spawner, nullptr);
        auto function = spawner->properties.find("spawn_function");
        ASSERT_NE(function, spawner->properties.end());
        fakeengine::Variant data = test.data();
        const fakeengine::Variant* arguments[] = {&data};
        fakeengine::Variant result{};
        gd::gdextension::CallError error{};
        fakeengine::callable_call(function->second.data, arguments, 1, result, error, "match test");
        fakeengine::variant_destroy(data, "match test");
        EXPECT_NE(error.type, gd::gdextension::call_error::ok) << fakeengine::to_utf8(test.spawner);
        // Two results count as nothing spawned: a value that is not an object, and an object value
        // that holds null.
        EXPECT_TRUE(result.type != fakeengine::ObjectType ||
                    fakeengine::variant_object(result) == nullptr);
        fakeengine::variant_destroy(result, "match test");
        EXPECT_TRUE(Children(Child(node, test.holder)).empty());
    }
    EXPECT_FALSE(session->quit_requested());
}

// The rows fail at different stages. "../main" is stopped by the check of the name. "nolevel" is
// an acceptable name with no scene behind it. The cut-off record does not parse at all. The "NAME"
// row shows that the key is matched without regard to case.
TEST_F(Controller, TheLevelSpawnFunctionAcceptsOnlyLevelsItCanLoad) {
    Launch({}, "");
    GoController& controller = Open();
    struct Case {
        std::string data;
        bool spawned;
        std::string logged;
    };
    const Case cases[] = {
        {R"({"name":"level1","to-load":["res://assets/models/towers/parts/heads/head1.tscn"]})",
         true, ""},
        {R"({"NAME":"lobby"})", true, ""},
        {R"({"name":"../main"})", false, "level name"},
        {R"({"name":"nolevel"})", false, "level scene not loaded"},
        {R"({"name":)", false, "json.Unmarshal"},
    };
    for (const Case& test : cases) {
        gd::Node made;
        const std::string out = LoggedOver([&] {
            made = controller.SpawnLevel(
                std::vector<std::uint8_t>(test.data.begin(), test.data.end()));
        });
        EXPECT_EQ(!made.is_null(), test.spawned) << test.data;
        if (!test.logged.empty()) {
            EXPECT_TRUE(Contains(out, test.logged)) << out;
        }
        // A level that was made never entered the tree, so it is freed here.
        if (!made.is_null()) {
            Free(static_cast<Object*>(made.engine_pointer()));
        }
    }
    // The first row's "to-load" entry stays queued although its level has been freed: the queue
    // belongs to the loader and not to the level.
    EXPECT_TRUE(controller.Loader->Queued("res://assets/models/towers/parts/heads/head1.tscn"));
    EXPECT_FALSE(session->quit_requested());
}

// The level's "to-load" list is the server's word on what to preload, and the preloader makes and
// readies an instance of each scene: it takes the asset scenes and refuses every scene of game
// logic, whose instance would connect a second time or build a hidden menu.
TEST_F(Controller, TheServersToLoadListPreloadsAssetScenesAndRefusesTheGamesOwnScenes) {
    // The list mixes several kinds of path: the game's own scenes named directly, scenes under
    // assets that are still refused, paths that begin under assets and climb out with ".." written
    // with slashes or backslashes, and a bare folder.
    const std::vector<std::string> refused = {
        "res://levels/controller.tscn",
        "res://main.tscn",
        "res://levels/lobby.tscn",
        "res://levels/level1.tscn",
        "res://scenes/ui/pause.tscn",
        "res://scenes/player/player.tscn",
        "res://assets/level_wip/base_WIP/base_test.tscn",
        "res://assets/models/../../levels/controller.tscn",
        "res://assets/vfx\\..\\..\\main.tscn",
        "res://assets/models/",
        "res://assets/ui/menu/inv_slot.tscn",
    };
    const std::string admitted = "res://assets/models/towers/parts/heads/head1.tscn";
    // The admitted path goes last, after all the refused ones, so its loading also shows that a
    // refusal does not stop the rest of the list.
    Json toLoad = refused;
    toLoad.push_back(admitted);
    Serve(Accounts(), toLoad);
    Launch({"local"}, kAliceToken);
    GoController& controller = Open();
    ASSERT_TRUE(Until([&] { return !Children(Child(node, U"Players")).empty(); }));
    // The loader must have finished its earlier work before its children are counted. Otherwise a
    // scene that was already queued could appear later and be taken for one from the server's
    // list.
    ASSERT_TRUE(Until([&] { return controller.Loader->Done(); }));
    const std::size_t before = Children(Child(node, U"Loader")).size();
    std::string out = LoggedOver([&] {
        controller.LevelsChangeSend("level1", "easy");
        EXPECT_TRUE(Until([&] { return Child(node, U"Levels/level1") != nullptr; }));
        EXPECT_TRUE(Until([&] { return controller.Loader->Loaded(admitted); }));
        // Extra frames give a wrongly admitted scene time to be loaded and instanced before the
        // children are counted again.
        session->frames(30);
    });
    for (const std::string& path : refused) {
        EXPECT_FALSE(controller.Loader->Queued(path)) << path;
        EXPECT_TRUE(Contains(out, Logged(path))) << path << "\n" << out;
    }
    EXPECT_TRUE(Contains(out, "QueueAdd refused")) << out;
    const std::vector<Object*> preloaded = Children(Child(node, U"Loader"));
    // Eleven paths are refused and one is admitted, so the loader gains exactly one child, and as
    // the newest it is the last.
    ASSERT_EQ(preloaded.size(), before + 1);
    EXPECT_TRUE(gd::Node(preloaded.back()).IsClass("GoTowerPart")) << NameOf(preloaded.back());
    // One controller, still signed in; no second connection, no main menu under the loader.
    EXPECT_EQ(Logins().size(), 1u);
    EXPECT_TRUE(pkg::api::online());
    // The capture began after the client had signed in, so the first connection's "Connecting"
    // line is not in it. One found here would come from a second connection.
    EXPECT_FALSE(Contains(out, "Connecting")) << out;
    EXPECT_FALSE(session->quit_requested());
}

// Levels is given two children, a plain Node3D and a real level. The plain node must be reported
// in the log and must not end the game.
TEST_F(Controller, OnlyLevelsGetTheVideoSettings) {
    Launch({}, "");
    GoController& controller = Open();
    Object* levels = Child(node, U"Levels");
    // Online, so the level waits for the server instead of starting by itself.
    pkg::api::SetOnline();
    Add("Node3D", U"Stray", levels);
    Instance("res://levels/level1.tscn", levels);
    const std::string out = LoggedOver([&] { controller.UISettingsApplyMap(); });
    EXPECT_TRUE(Contains(out, "lvl not GoLevel")) << out;
    EXPECT_FALSE(session->quit_requested());
}

} // namespace
} // namespace match_test
