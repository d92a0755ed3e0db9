// The game server's rules without a network: the RPC table, ids, logins, every refusal (one
// line with its reason, nothing changed), the level and preset table, and a whole match played
// by a bot against a golden event log.
#include "harness.h"
#include "pkg/ids/ids.h"

#include <fstream>
#include <functional>
#include <set>

namespace server_test {
namespace match_cases {
namespace {

using game::NodeKind;

// Peer ids of the two clients. They must differ from 0, which addresses everyone, and from 1,
// which is the server.
constexpr std::int32_t alice = 100;
constexpr std::int32_t bob = 200;
// Must equal alice's token in test_accounts(). It works only until a login by password replaces
// it.
const Json alice_token = {{"t", "ALICETOKENALICETOKENALICET"}};
const Json bob_token = {{"t", "BOBTOKENBOBTOKENBOBTOKENBO"}};

// With no argument this is the player node itself; with "Inventory/Towers" it is the tower store
// below it, joined by one slash.
std::string alice_path(std::string_view below = {}) {
    std::string path = game::player_path("PLAYERALICE");
    return below.empty() ? path : path + "/" + std::string(below);
}

// Callers note log.lines().size() before a request and pass it as from, so that just the lines
// added by that request are searched. With the default 0 the whole log is read. Every line must be
// valid JSON, since parse() throws otherwise.
std::vector<Json> refusals(const game::EventLog& log, std::size_t from = 0) {
    std::vector<Json> found;
    const std::vector<std::string> lines = log.lines();
    for (std::size_t index = from; index < lines.size(); ++index) {
        Json line = Json::parse(lines[index]);
        if (line.contains("refused")) {
            found.push_back(std::move(line));
        }
    }
    return found;
}

TEST(ServerTable, SixtyNamesNumberedByTheirSortedOrder) {
    EXPECT_EQ(game::rpc_table().size(), 60u);
    // Keyed by node kind and name together, because the same name may stand on two kinds, as
    // "shoot" can, but not twice on one.
    std::set<std::pair<int, std::string>> seen;
    for (const game::RpcEntry& entry : game::rpc_table()) {
        EXPECT_TRUE(seen.insert({static_cast<int>(entry.node), std::string(entry.name)}).second)
            << entry.name << " twice on " << game::node_kind_name(entry.node);
    }
    // The order matters as much as the names: an id is 0x8000 plus the position in this sorted
    // list. "history" at position 0 gets 0x8000 and "towers_place" at position 4 gets 0x8004, so a
    // new name shifts the ids of those sorted after it.
    EXPECT_EQ(game::rpc_names(NodeKind::controller),
              (std::vector<std::string>{"history", "levels_change", "player_init", "respawn",
                                        "towers_place"}));
    EXPECT_EQ(game::rpc_names(NodeKind::replica).size(), 18u);
    // Numbering starts again at 0x8000 for each kind, so an id means something only together with
    // its node. The last row shows that a name another kind has, here the controller's "respawn",
    // gives -1 on a kind without it.
    const struct {
        NodeKind kind;
        const char* name;
        std::int64_t id;
    } ids[] = {
        {NodeKind::controller, "history", 0x8000}, {NodeKind::controller, "towers_place", 0x8004},
        {NodeKind::level, "game_over", 0x8000},    {NodeKind::level, "wave_start", 0x8006},
        {NodeKind::replica, "die", 0x8000},        {NodeKind::replica, "towers_init", 0x8010},
        {NodeKind::tower_store, "create", 0x8000}, {NodeKind::tower_store, "set_slot", 0x8009},
        {NodeKind::player, "shoot", 0x8000},       {NodeKind::player, "respawn", -1},
    };
    for (const auto& row : ids) {
        EXPECT_EQ(game::rpc_id(row.kind, row.name), row.id) << row.name;
    }
}

TEST(ServerTable, PathsSplitBackIntoTheirKindAndIds) {
    // The defaults let a rejected path be written with two values. The rejected rows cover nodes
    // that exist only as a step on the way ("Inventory", "VFX"), a ".." segment, an empty segment
    // and a wrong root.
    const struct {
        std::string path;
        bool known = false;
        NodeKind kind = NodeKind::controller;
        std::string level = {}, player = {}, tower = {}, portal = {}, enemy = {};
    } rows[] = {
        {"Controller", true, NodeKind::controller, "", "", "", "", ""},
        {game::level_path("level1"), true, NodeKind::level, "level1", "", "", "", ""},
        {game::level_path("level1") + "/Core", true, NodeKind::core, "level1", "", "", "", ""},
        {game::tower_path("level5", "T1"), true, NodeKind::tower, "level5", "", "T1", "", ""},
        {game::tower_path("level5", "T1") + "/VFX/Shield", true, NodeKind::shield, "level5", "",
         "T1", "", ""},
        {game::enemy_path("level1", "Portal", "E1"), true, NodeKind::enemy, "level1", "", "",
         "Portal", "E1"},
        {game::player_path("P"), true, NodeKind::player, "", "P", "", "", ""},
        {game::player_path("P") + "/Pawn", true, NodeKind::pawn, "", "P", "", "", ""},
        {game::player_path("P") + "/Inventory/Towers", true, NodeKind::tower_store, "", "P", "", "",
         ""},
        {game::player_path("P") + "/Inventory/Items", true, NodeKind::item_store, "", "P", "", "",
         ""},
        {"Controller/Players/P/Inventory", false},
        {"Controller/Players/../Levels", false},
        {"Controller//Levels", false},
        {"Root/Controller", false},
        {game::tower_path("level5", "T1") + "/VFX", false},
    };
    for (const auto& row : rows) {
        game::PathMatch match;
        ASSERT_EQ(game::match_path(row.path, match), row.known) << row.path;
        // For a rejected path the contents of match are not part of what is tested, so the fields
        // are skipped.
        if (!row.known) {
            continue;
        }
        EXPECT_EQ(match.kind, row.kind) << row.path;
        EXPECT_EQ(match.level, row.level) << row.path;
        EXPECT_EQ(match.player, row.player) << row.path;
        EXPECT_EQ(match.tower, row.tower) << row.path;
        EXPECT_EQ(match.portal, row.portal) << row.path;
        EXPECT_EQ(match.enemy, row.enemy) << row.path;
    }
}

TEST(ServerIds, TheServersCheckAgreesWithTheClients) {
    // The list mixes plain ids with separators, dots, Windows device names in both cases, near
    // misses such as "Nulls", a non-ASCII letter, a leading space and a trailing line break. The
    // loop asks only that both checks give the same verdict, so a rule changed on one side alone
    // fails here.
    const char* ids[] = {"ABC",  "a-b_c", "",      "a/b",  "a.b", "..", "com1", "COM0",
                         "LPT9", "nul",   "Nulls", "CON1", "ä",   " x", "x\n"};
    for (const char* id : ids) {
        // validate_id() returns the reason for a rejection, so an empty string means the id is
        // accepted.
        EXPECT_EQ(game::validate_id(id).empty(), pkg::ids::ValidateID(id).ok()) << id;
    }
    // The length limit is inclusive: 64 characters pass and 65 do not.
    EXPECT_TRUE(game::validate_id(std::string(64, 'A')).empty());
    EXPECT_FALSE(game::validate_id(std::string(65, 'A')).empty());
}

TEST(ServerAuth, LoginMessagesAgainstTheAccounts) {
    // The logged object is compared as text, so key order counts: the login row sends "p" before
    // "l" and expects them back in that order. Unreadable input is logged as its length alone, 22
    // for the 22 bytes of "l=alice&p=alice-secret". The oversized row is 1120 bytes, 1100 of them
    // password, and still has its password redacted.
    const struct {
        const char* name;
        std::string payload;
        const char* outcome;
        bool player_init;
        const char* logged; // the "auth" object as logged
    } rows[] = {
        {"token", alice_token.dump(), "accepted", false, R"({"t":"ALICETOKENALICETOKENALICET"})"},
        {"login", R"({"p":"alice-secret","l":"alice"})", "accepted", true,
         R"({"p":"<redacted>","l":"alice"})"},
        {"sign-up", R"({"l":"carol","p":"carol-secret","u":true})", "accepted", true,
         R"({"l":"carol","p":"<redacted>","u":true})"},
        {"bad password", R"({"l":"alice","p":"not-it"})", "auth_bad_password", false,
         R"({"l":"alice","p":"<redacted>"})"},
        {"unknown login", R"({"l":"zed","p":"whatever"})", "auth_unknown_login", false,
         R"({"l":"zed","p":"<redacted>"})"},
        {"unknown token", R"({"t":"NOSUCHTOKEN"})", "auth_unknown_token", false,
         R"({"t":"NOSUCHTOKEN"})"},
        {"taken login", R"({"l":"bob","p":"another-one","u":true})", "auth_login_taken", false,
         R"({"l":"bob","p":"<redacted>","u":true})"},
        {"short password", R"({"l":"alice","p":"ab"})", "auth_bad_credentials", false,
         R"({"l":"alice","p":"<redacted>"})"},
        {"not JSON", "l=alice&p=alice-secret", "auth_malformed", false, R"({"unreadable":22})"},
        {"wrong type", R"({"t":12})", "auth_malformed", false, R"({"t":12})"},
        {"unknown key", R"({"l":"alice","p":"alice-secret","x":1})", "auth_malformed", false,
         R"({"l":"alice","p":"<redacted>","x":1})"},
        {"oversized", R"({"l":"alice","p":")" + std::string(1100, 'p') + R"("})", "auth_oversized",
         false, R"({"l":"alice","p":"<redacted>"})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A server for each row, so that an account signed up, a token replaced or a player left
        // online by one row cannot change the outcome of the next.
        Harness harness;
        const bool admitted = harness.login_bytes(alice, {row.payload.begin(), row.payload.end()});
        EXPECT_EQ(admitted, std::string(row.outcome) == "accepted");
        // The login's own entry has to be the first line in the log; an admitted client may add
        // more lines after it.
        const Json first = Json::parse(harness.log.lines().front());
        EXPECT_EQ(first["outcome"], std::string(row.outcome));
        EXPECT_EQ(first["auth"].dump(), row.logged);
        // Searches every line and not just the login entry, since a password could also leak
        // through a later event.
        for (const std::string& line : harness.log.lines()) {
            EXPECT_EQ(line.find("alice-secret"), std::string::npos) << line;
            EXPECT_EQ(line.find("carol-secret"), std::string::npos) << line;
        }
        if (!admitted) {
            EXPECT_EQ(harness.log.lines().size(), 1u) << "a refused login leaves nothing else";
            continue;
        }
        // player_init carries a new token, so it is expected after a login by password and after a
        // sign-up, but not after a login by token, where the client already holds a valid one.
        bool init = false;
        for (const protocol::Message& message : harness.client(alice).received) {
            if (message.name == "player_init") {
                init = true;
                EXPECT_EQ(message.path, "Controller");
                ASSERT_EQ(message.arguments.size(), 3u);
                // A fresh token, never the password or the token it replaces.
                EXPECT_NE(message.arguments[0].text, "ALICETOKENALICETOKENALICET");
                EXPECT_NE(message.arguments[0].text, "alice-secret");
                EXPECT_FALSE(message.arguments[0].text.empty());
            }
        }
        EXPECT_EQ(init, row.player_init);
    }
}

TEST(ServerAuth, OneAccountPlaysOnceAndANewTokenReplacesTheOld) {
    Harness harness;
    ASSERT_TRUE(harness.login(alice, alice_token));
    // The peer is a different one but the account is the same, so this shows that being online is
    // tracked for the account and not for the connection.
    EXPECT_FALSE(harness.login(bob, alice_token));
    EXPECT_EQ(Json::parse(harness.log.lines().back())["outcome"], "auth_already_online");
    // Takes the account offline, so that the next login is judged by its password and not refused
    // as already online.
    harness.disconnect(alice);
    // The login by password issues a new token, and that is what makes alice_token useless in the
    // last step. The second disconnect matters as well: without it the final refusal could come
    // from the account still being online.
    ASSERT_TRUE(harness.login(bob, Json{{"l", "alice"}, {"p", "alice-secret"}}));
    harness.disconnect(bob);
    EXPECT_FALSE(harness.login(alice, alice_token)) << "the replaced token no longer works";
}

TEST(ServerAuth, SecureIdsAreFreshBase32) {
    const std::string first = game::secure_id();
    const std::string second = game::secure_id();
    EXPECT_NE(first, second);
    for (const std::string& id : {first, second}) {
        // Each base32 character carries 5 bits, so 26 of them hold 130 bits.
        ASSERT_EQ(id.size(), 26u);
        EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
    }
}

// ---- refusals
// -------------------------------------------------------------------------------------

// Alice and Bob in level1; Alice's ready tower TOWERA stands at (3, 0, 10).
class Refusals : public testing::Test {
protected:
    void SetUp() override { Start(); }
    // A fresh match in the state every row starts from.
    void Start() {
        // The new Harness is complete before the old one is destroyed. References taken from
        // harness() before this line, or from its clients and log, dangle afterwards.
        made = std::make_unique<Harness>();
        ASSERT_TRUE(harness().login(alice, alice_token));
        ASSERT_TRUE(harness().login(bob, bob_token));
        harness().call(alice, "Controller", NodeKind::controller, "levels_change",
                       {text("level1"), text("easy")});
        // The level change takes effect inside the call, with no tick needed. A failed ASSERT here
        // leaves Start() but not the test that called it.
        ASSERT_EQ(harness().match().level(), "level1");
        Place("TOWERA");
        harness().ticks(1);
        // A refusal during the preparation would otherwise be counted against the first row that
        // reads the log, so it is caught here with its own line printed.
        ASSERT_TRUE(refusals(harness().log).empty()) << refusals(harness().log).front().dump();
    }
    // The defaults are a placement the server accepts. A row overrides only the argument it wants
    // refused, so that no other check can answer first.
    void Place(const std::string& id, protocol::Value where = transform(3, 0, 10),
               double height = 2) {
        harness().call(alice, "Controller", NodeKind::controller, "towers_place",
                       {text(id), std::move(where), real(height)});
    }
    std::string Level(std::string_view below = {}) {
        const std::string path = game::level_path("level1");
        return below.empty() ? path : path + "/" + std::string(below);
    }
    Harness& harness() { return *made; }
    std::unique_ptr<Harness> made;
};

TEST_F(Refusals, EachBadRequestIsOneLineWithItsReasonAndChangesNothing) {
    const std::string store = alice_path("Inventory/Towers");
    const std::string items = alice_path("Inventory/Items");
    const std::string tower = game::tower_path("level1", "TOWERA");
    // Returns a closure to run later. It copies the path, name and arguments, because the table
    // outlives this call, but it asks for harness() only when run. That is needed because Start()
    // replaces the harness between rows, while the table is built just once.
    auto rpc = [this](std::int32_t peer, std::string path, NodeKind kind, std::string name,
                      std::vector<protocol::Value> arguments = {}) {
        return [=, this] { harness().call(peer, path, kind, name, arguments); };
    };
    // Like rpc, this builds a request to run later, here a synchronizer update that puts the pawn
    // at (x, 0, 0). It goes out on channel 2 in place of the default 4.
    auto sync = [this](std::int32_t peer, std::string path, double x) {
        return [=, this] {
            protocol::Message message;
            message.kind = protocol::Kind::Sync;
            message.path = path;
            message.sequence = 1;
            message.state = {{"Pawn:position", vector3(x, 0, 0)}};
            harness().send(peer, message, 2);
        };
    };
    const double nan = std::nan("");
    // setup brings the match to where the request is wrong for one reason only, and must itself be
    // accepted. The rows on bad placement sell TOWERA first, for example, or they would get
    // tower_placed. resends_towers marks the refusals after which alice is sent her tower list
    // again, as a fetch_resp on her store.
    const struct {
        const char* name;
        std::function<void()> setup;
        std::function<void()> request;
        const char* reason;
        bool resends_towers = false;
    } rows[] = {
        {"unknown path",
         {},
         rpc(alice, "Controller/Nowhere", NodeKind::controller, "respawn"),
         "unknown_path"},
        {"path of another level",
         {},
         rpc(alice, game::level_path("level5"), NodeKind::level, "wave_start"),
         "unknown_path"},
        {"unknown name",
         {},
         rpc(alice, "Controller", NodeKind::controller, "explode"),
         "unknown_method"},
        {"wrong id",
         {},
         [this] {
             // Built by hand because call() would fill in the matching id. In the sorted
             // controller names "respawn" is at position 3, so its id is 0x8003, while 0x8001
             // belongs to "levels_change".
             protocol::Message message;
             message.kind = protocol::Kind::Rpc;
             message.path = "Controller";
             message.id = 0x8001; // levels_change's
             message.name = "respawn";
             harness().send(alice, message);
         },
         "unknown_id"},
        {"auth-mode name from a client",
         {},
         rpc(alice, "Controller", NodeKind::controller, "player_init",
             {text("a"), text("b"), text("c")}),
         "auth_only"},
        {"a name only the server sends",
         {},
         rpc(alice, alice_path("Pawn"), NodeKind::pawn, "die"),
         "not_server_bound"},
        {"another player's tower store",
         {},
         rpc(bob, store, NodeKind::tower_store, "fetch"),
         "not_owner"},
        {"another player's item store",
         {},
         rpc(bob, items, NodeKind::item_store, "destroy", {text("HEADB")}),
         "not_owner"},
        {"another player's tower", {}, rpc(bob, tower, NodeKind::tower, "sell"), "not_owner"},
        {"another player's shot",
         {},
         rpc(bob, alice_path(), NodeKind::replica, "shoot", {vector3(0, 0, 0)}),
         "not_server_bound"},
        {"argument count",
         {},
         rpc(alice, "Controller", NodeKind::controller, "levels_change", {text("level1")}),
         "argument_count"},
        {"argument type",
         {},
         rpc(alice, "Controller", NodeKind::controller, "levels_change",
             {integer(1), text("easy")}),
         "argument_type"},
        {"non-finite transform",
         {},
         rpc(alice, "Controller", NodeKind::controller, "towers_place",
             {text("TOWERA"), transform(nan, 0, 0), real(2)}),
         "not_finite"},
        {"non-finite shot",
         {},
         rpc(alice, alice_path(), NodeKind::player, "shoot", {vector3(0, INFINITY, 0)}),
         "not_finite"},
        {"name holding a NUL",
         {},
         rpc(alice, store, NodeKind::tower_store, "rename",
             {text("TOWERA"), text(std::string("Al\0pha", 6))}),
         "invalid_name",
         true},
        {"name holding a line break",
         {},
         rpc(alice, store, NodeKind::tower_store, "rename", {text("TOWERA"), text("Al\npha")}),
         "invalid_name",
         true},
        {"text over 64 bytes",
         {},
         rpc(alice, store, NodeKind::tower_store, "rename",
             {text("TOWERA"), text(std::string(65, 'n'))}),
         "text_too_long"},
        {"id failing the check",
         {},
         rpc(alice, store, NodeKind::tower_store, "delete", {text("../TOWERA")}),
         "invalid_id",
         true},
        {"belt slot 7",
         {},
         rpc(alice, store, NodeKind::tower_store, "set_belt", {text("TOWERA"), integer(7)}),
         "belt_slot",
         true},
        {"belt slot 0",
         {},
         rpc(alice, store, NodeKind::tower_store, "free_belt", {integer(0)}),
         "belt_slot",
         true},
        {"slot kind 4",
         {},
         rpc(alice, store, NodeKind::tower_store, "free_slot", {text("TOWERE"), integer(4)}),
         "slot_kind",
         true},
        {"set belt of a tower not ready",
         {},
         rpc(alice, store, NodeKind::tower_store, "set_belt", {text("TOWERE"), integer(2)}),
         "tower_not_ready",
         true},
        {"delete of an unknown tower",
         {},
         rpc(alice, store, NodeKind::tower_store, "delete", {text("NOSUCH")}),
         "unknown_tower",
         true},
        {"delete of a placed tower",
         {},
         rpc(alice, store, NodeKind::tower_store, "delete", {text("TOWERA")}),
         "tower_placed",
         true},
        {"part used by another tower",
         {},
         rpc(alice, store, NodeKind::tower_store, "set_slot", {text("TOWERE"), text("HEADA")}),
         "item_used",
         true},
        {"destroy of a mounted part",
         {},
         rpc(alice, items, NodeKind::item_store, "destroy", {text("HEADA")}),
         "item_used"},
        {"unknown level",
         {},
         rpc(alice, "Controller", NodeKind::controller, "levels_change",
             {text("level2"), text("easy")}),
         "unknown_level"},
        {"unknown preset",
         {},
         rpc(alice, "Controller", NodeKind::controller, "levels_change",
             {text("level1"), text("insane")}),
         "unknown_preset"},
        {"wave start in the lobby",
         rpc(alice, "Controller", NodeKind::controller, "levels_change",
             {text("lobby"), text("easy")}),
         rpc(alice, game::level_path("lobby"), NodeKind::level, "wave_start"), "wave_in_lobby"},
        {"wave start during a wave", rpc(alice, Level(), NodeKind::level, "wave_start"),
         rpc(bob, Level(), NodeKind::level, "wave_start"), "wave_running"},
        {"place a tower not owned",
         {},
         rpc(bob, "Controller", NodeKind::controller, "towers_place",
             {text("TOWERA"), transform(1, 0, 1), real(2)}),
         "tower_not_owned"},
        {"place a tower not ready", {}, [this] { Place("TOWERE"); }, "tower_not_ready"},
        {"place a placed tower",
         {},
         [this] { Place("TOWERA", transform(5, 0, 5)); },
         "tower_placed"},
        {"place over the build limit",
         rpc(alice, "Controller", NodeKind::controller, "levels_change",
             {text("lobby"), text("easy")}),
         [this] { Place("TOWERA"); }, "build_limit"},
        {"place with a stretched basis", rpc(alice, tower, NodeKind::tower, "sell"),
         [this] {
             // The first basis axis has length 2 and not 1. The position (3, 0, 3) is inside the
             // level, so the basis is the only thing to refuse.
             Place("TOWERA", protocol::Value::from_reals(protocol::Type::Transform3D,
                                                         {2, 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 3}));
         },
         "bad_transform"},
        {"place off the level", rpc(alice, tower, NodeKind::tower, "sell"),
         [this] { Place("TOWERA", transform(80, 0, 3)); }, "off_level"},
        {"place with no height", rpc(alice, tower, NodeKind::tower, "sell"),
         [this] { Place("TOWERA", transform(3, 0, 3), 0); }, "collision_height"},
        {"place with height over 10", rpc(alice, tower, NodeKind::tower, "sell"),
         [this] { Place("TOWERA", transform(3, 0, 3), 10.5); }, "collision_height"},
        {"sell a removed tower", rpc(alice, tower, NodeKind::tower, "sell"),
         rpc(alice, tower, NodeKind::tower, "sell"), "tower_removed"},
        {"upgrade without credits", rpc(alice, tower, NodeKind::tower, "upgrade"),
         rpc(alice, tower, NodeKind::tower, "upgrade"), "no_resources"},
        {"shots above the fire rate",
         rpc(alice, alice_path(), NodeKind::player, "shoot", {vector3(1, 0, 1)}),
         rpc(alice, alice_path(), NodeKind::player, "shoot", {vector3(1, 0, 1)}), "fire_rate"},
        {"moving faster than the speed limit",
         [this, sync] {
             // The first update and the tick set a known position at 0. The request then jumps to
             // 30 with one 50 ms tick in between, which comes to 600 units a second.
             sync(alice, alice_path("MPSyncPlayer"), 0)();
             harness().ticks(1);
         },
         sync(alice, alice_path("MPSyncPlayer"), 30), "speed_limit"},
        {"another player's synchronizer",
         {},
         sync(bob, alice_path("MPSyncPlayer"), 0),
         "not_owner"},
        {"a call meant for another client",
         {},
         [this] {
             // send() rewrites only a target of 0, so bob's id reaches the server as it is. The id
             // and name are correct, which leaves the target as the reason for the refusal.
             protocol::Message message;
             message.kind = protocol::Kind::Rpc;
             message.target = bob;
             message.path = "Controller";
             message.id = game::rpc_id(NodeKind::controller, "respawn");
             message.name = "respawn";
             harness().send(alice, message);
         },
         "relay"},
        {"a spawn from a client",
         {},
         [this] {
             // Spawn is a kind of message the server sends to clients, as it does for levels, so
             // the kind alone is enough for a refusal.
             protocol::Message message;
             message.kind = protocol::Kind::Spawn;
             message.path = "Controller/MPSpawnPlayers";
             message.name = "X";
             harness().send(alice, message);
         },
         "not_allowed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Bound again in each round, because Start() at the end of the body destroys the harness
        // it refers to.
        Harness& fresh = harness();
        if (row.setup) {
            row.setup();
        }
        // Shows that the setup was accepted. Without this, a refused setup could leave the match
        // in the wrong state and the row might still pass for another reason.
        ASSERT_TRUE(refusals(fresh.log).empty()) << refusals(fresh.log).front().dump();
        // The state, the log length and the message count are taken after the setup, so its
        // effects are not held against the request.
        const std::string before = fresh.match().snapshot();
        const std::size_t lines = fresh.log.lines().size();
        const std::size_t sent = fresh.client(alice).received.size();
        row.request();
        const std::vector<Json> found = refusals(fresh.log, lines);
        // Exactly one line: none would mean the request was taken, and two that it was refused
        // twice. As an ASSERT it ends the whole test, so the rows after a failing one do not run.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found.front()["refused"], std::string(row.reason)) << found.front().dump();
        EXPECT_EQ(fresh.match().snapshot(), before);
        const std::vector<protocol::Message>& received = fresh.client(alice).received;
        bool resent = false;
        // Looks only at what alice was sent since the request. Her store also sends fetch_resp at
        // other times, so earlier ones must not count.
        for (std::size_t index = sent; index < received.size(); ++index) {
            resent =
                resent || (received[index].name == "fetch_resp" && received[index].path == store);
        }
        // Checked in both directions: a missing resend fails, and so does one for a refusal that
        // should not cause it.
        EXPECT_EQ(resent, row.resends_towers);
        // The next row starts from the same match.
        Start();
    }
}

// A placed tower takes two upgrades, as the client's panel counts them ("Upgrades: 2/2"); a third
// is refused and costs nothing.
TEST(ServerUpgrades, ATowerTakesTwoUpgradesAndRefusesTheThirdFreeOfCharge) {
    Json match = test_match();
    // Alice has 120 credits, which at the usual cost pay for one upgrade but not for two, as the
    // "upgrade without credits" row shows. At 10 each, three upgrades come to 30, so the third can
    // be refused only because of the limit.
    match["rules"]["upgrade_cost"] = 10;
    Harness harness(match);
    ASSERT_TRUE(harness.login(alice, alice_token));
    harness.call(alice, "Controller", NodeKind::controller, "levels_change",
                 {text("level1"), text("easy")});
    harness.call(alice, "Controller", NodeKind::controller, "towers_place",
                 {text("TOWERA"), transform(3, 0, 10), real(2)});
    harness.ticks(1);
    ASSERT_TRUE(refusals(harness.log).empty()) << refusals(harness.log).front().dump();
    const std::string tower = game::tower_path("level1", "TOWERA");
    // Counts over everything alice has received so far, and only for this tower's path. The result
    // is a running total, so it stays at 2 after the refused third press.
    const auto upgraded = [&] {
        std::size_t count = 0;
        for (const protocol::Message& message : harness.client(alice).received) {
            count += message.name == "upgraded" && message.path == tower ? 1 : 0;
        }
        return count;
    };
    for (int press = 0; press < 2; ++press) {
        harness.call(alice, tower, NodeKind::tower, "upgrade");
    }
    EXPECT_EQ(upgraded(), 2u);
    ASSERT_TRUE(refusals(harness.log).empty()) << refusals(harness.log).front().dump();
    // Taken after the two accepted upgrades, so the comparison at the end covers the third press
    // alone.
    const std::string before = harness.match().snapshot();
    const std::size_t lines = harness.log.lines().size();
    harness.call(alice, tower, NodeKind::tower, "upgrade");
    const std::vector<Json> found = refusals(harness.log, lines);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()["refused"], "max_upgrades") << found.front().dump();
    EXPECT_EQ(upgraded(), 2u);
    EXPECT_EQ(harness.match().snapshot(), before) << "no credits taken, no upgrade counted";
}

TEST_F(Refusals, RepeatedGarbageIsLoggedEachTime) {
    for (int index = 0; index < 3; ++index) {
        // Calls the match directly, since send() encodes a well-formed message and cannot produce
        // a broken packet.
        harness().match().garbage(alice, "truncated packet");
    }
    // The whole log can be searched because Start() has already made sure that it holds no
    // refusal. Three equal reports must give three lines, so repeats are not merged.
    const std::vector<Json> found = refusals(harness().log);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found.front()["refused"], "garbage");
    EXPECT_EQ(found.front()["detail"], "truncated packet");
}

// A client's rpc() goes to every peer, the server among them: taken as addressed to the server.
// One that leaves the server out, or names another client, is a relay the server refuses.
TEST(ServerTargets, OnlyCallsTheServerIsAmongAreTaken) {
    // Targets follow Godot's peer rule: 0 is everyone, a positive number is that peer alone, and a
    // negative one is everyone except that peer. So -200 leaves out bob but includes the server
    // and is taken, while -1 leaves out the server and is refused.
    const struct {
        std::int32_t target;
        bool taken;
    } rows[] = {{1, true}, {0, true}, {-bob, true}, {-1, false}, {bob, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        Harness harness;
        ASSERT_TRUE(harness.login(alice, alice_token));
        ASSERT_TRUE(harness.login(bob, bob_token));
        // Encoded and delivered here and not through send(), which would turn the target 0 into 1
        // and so hide the broadcast case.
        protocol::Message message;
        message.kind = protocol::Kind::Rpc;
        message.source = alice;
        message.target = row.target;
        message.path = "Controller";
        message.id = game::rpc_id(NodeKind::controller, "history");
        message.name = "history";
        protocol::MessageResult decoded =
            protocol::decode_message(protocol::encode_message(message));
        ASSERT_TRUE(decoded.message) << decoded.error;
        fakeserver::Received received;
        received.peer = alice;
        received.channel = 4;
        received.message = *decoded.message;
        // Counted after both logins, whose messages would otherwise look like an answer to
        // "history".
        const std::size_t before = harness.client(alice).received.size();
        harness.match().receive(received);
        const std::vector<Json> found = refusals(harness.log);
        EXPECT_EQ(found.empty(), row.taken);
        // The second condition keeps front() from being called on an empty list when the EXPECT
        // above has already failed.
        if (!row.taken && !found.empty()) {
            EXPECT_EQ(found.front()["refused"], "relay");
        }
        // Taken, "history" is answered with the player's lines.
        EXPECT_EQ(harness.client(alice).received.size() > before, row.taken);
    }
}

// ---- levels and presets -----------------------------------------------------------------------

TEST(ServerLevels, EveryLevelAndPresetIsTakenAndNothingElse) {
    // One match goes through every combination in turn, so a level is also loaded again over
    // itself when only the preset changes.
    Harness harness;
    ASSERT_TRUE(harness.login(alice, alice_token));
    for (const std::string& level : game::level_names()) {
        for (const std::string& preset : game::preset_names()) {
            SCOPED_TRACE(level + " " + preset);
            harness.call(alice, "Controller", NodeKind::controller, "levels_change",
                         {text(level), text(preset)});
            EXPECT_EQ(harness.match().level(), level);
            // A level change sends alice three messages at the end, and the spawn is the first of
            // them. If the server sends anything more after the spawn, this index has to move with
            // it.
            const protocol::Message& spawned =
                harness.client(alice).received[harness.client(alice).received.size() -
                                               3]; // then the pawn's respawn and health
            EXPECT_EQ(spawned.kind, protocol::Kind::Spawn);
            EXPECT_EQ(spawned.path, "Controller/MPSpawnLevels");
            EXPECT_EQ(spawned.name, level);
            // The spawn's data is JSON text carried as raw bytes, so it is parsed from the byte
            // range.
            const Json data = Json::parse(spawned.data.bytes.begin(), spawned.data.bytes.end());
            EXPECT_EQ(data["name"], level);
        }
    }
    EXPECT_TRUE(refusals(harness.log).empty());
    // Names must match exactly: a different case, an empty name and a path in front of a valid
    // name are all refused. Each row has one bad value and one good one, which ties the reason to
    // the bad one.
    const struct {
        const char* level;
        const char* preset;
        const char* reason;
    } bad[] = {
        {"Level1", "easy", "unknown_level"},       {"", "easy", "unknown_level"},
        {"level2", "easy", "unknown_level"},       {"../lobby", "easy", "unknown_level"},
        {"level1", "Easy", "unknown_preset"},      {"level1", "", "unknown_preset"},
        {"level1", "nightmare", "unknown_preset"},
    };
    for (const auto& row : bad) {
        // The log keeps growing through the rows, so each row searches only from its own starting
        // point.
        const std::size_t lines = harness.log.lines().size();
        harness.call(alice, "Controller", NodeKind::controller, "levels_change",
                     {text(row.level), text(row.preset)});
        const std::vector<Json> found = refusals(harness.log, lines);
        ASSERT_EQ(found.size(), 1u) << row.level << " " << row.preset;
        EXPECT_EQ(found.front()["refused"], std::string(row.reason));
        // "level9" is where the loop above ended, as the last of level_names(). The rows with a
        // bad preset name a valid level1, so this also shows that the level does not change before
        // the preset has been checked. A new last level means changing this literal.
        EXPECT_EQ(harness.match().level(), "level9");
    }
}

} // namespace
} // namespace match_cases
} // namespace server_test
