// The players' pawns on the server: enemies wear a pawn down to its death and the server brings
// it back, and each player's movement reaches the other clients' replicas of that player.
#include "harness.h"

#include <algorithm>

namespace server_test {
namespace pawn_cases {
namespace {

using game::NodeKind;

constexpr std::int32_t alice = 100;
constexpr std::int32_t bob = 200;

const std::string alice_root = game::player_path("PLAYERALICE");
const std::string alice_pawn = alice_root + "/Pawn";

// One slow enemy that stays by the portal and strikes every tick for 40 of a pawn's 100.
Json PawnMatch() {
    Json match = test_match();
    match["levels"]["level1"]["waves"] = {{{{"element", 0},
                                            {"count", 1},
                                            {"every", 1},
                                            {"health", 500},
                                            {"speed", 0.01},
                                            {"damage", 10}}}};
    match["rules"] = {{"enemy_attack_every", 1}, {"enemy_attack_damage", 40},
                      {"enemy_attack_range", 3}, {"pawn_health", 100},
                      {"respawn_delay", 5},      {"sync_every", 2}};
    return match;
}

protocol::Message Moved(const std::string& synchronizer, std::vector<double> where,
                        std::int64_t sequence) {
    protocol::Message message;
    message.kind = protocol::Kind::Sync;
    message.path = synchronizer;
    message.sequence = sequence;
    message.state = {
        {"Pawn:position", protocol::Value::from_reals(protocol::Type::Vector3, std::move(where))},
        {"Pawn:rotation", vector3(0, 1.5, 0)},
        {"Pawn:velocity", vector3(1, 0, 0)},
    };
    return message;
}

// The messages of a client from `from` on with this path and name.
std::vector<protocol::Message> Named(const Client& client, std::size_t from,
                                     const std::string& path, const std::string& name) {
    std::vector<protocol::Message> found;
    for (std::size_t index = from; index < client.received.size(); ++index) {
        const protocol::Message& message = client.received[index];
        if (message.path == path && message.name == name) {
            found.push_back(message);
        }
    }
    return found;
}

class Pawns : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(harness.login(alice, {{"t", "ALICETOKENALICETOKENALICET"}}));
        ASSERT_TRUE(harness.login(bob, {{"t", "BOBTOKENBOBTOKENBOBTOKENBO"}}));
        harness.call(alice, "Controller", NodeKind::controller, "levels_change",
                     {text("level1"), text("easy")});
        ASSERT_EQ(harness.match().level(), "level1");
        lane = harness.match().lane("level1", "Portal");
        ASSERT_FALSE(lane.empty());
    }
    std::vector<std::string> Refused() {
        std::vector<std::string> reasons;
        for (const std::string& line : harness.log.lines()) {
            const Json parsed = Json::parse(line);
            if (parsed.contains("refused")) {
                reasons.push_back(parsed["refused"]);
            }
        }
        return reasons;
    }
    Harness harness{PawnMatch()};
    std::vector<game::Vec3> lane;
};

TEST_F(Pawns, EnemiesWearAPawnDownItDiesAndTheServerRespawnsIt) {
    const game::Vec3 start = lane.front();
    harness.send(alice, Moved(alice_root + "/MPSyncPlayer", {start[0], start[1], start[2]}, 1), 2);
    const std::size_t alice_from = harness.client(alice).received.size();
    const std::size_t bob_from = harness.client(bob).received.size();
    harness.call(alice, game::level_path("level1"), NodeKind::level, "wave_start");
    for (int tick = 0;
         tick < 40 && Named(harness.client(alice), alice_from, alice_pawn, "die").empty(); ++tick) {
        harness.ticks(1);
    }
    const Client& own = harness.client(alice);
    ASSERT_EQ(Named(own, alice_from, alice_pawn, "die").size(), 1u);
    std::vector<std::int64_t> healths;
    for (const protocol::Message& message : Named(own, alice_from, alice_pawn, "health")) {
        ASSERT_EQ(message.arguments.size(), 2u);
        EXPECT_EQ(message.arguments[1].integer, 100);
        healths.push_back(message.arguments[0].integer);
    }
    EXPECT_EQ(healths, (std::vector<std::int64_t>{60, 20, 0}));
    // The other client sees the enemy strike, and no "die" anywhere: its replica has no
    // handler for one.
    const Client& other = harness.client(bob);
    bool attack_seen = false;
    for (std::size_t index = bob_from; index < other.received.size(); ++index) {
        EXPECT_NE(other.received[index].name, "die") << other.received[index].path;
        attack_seen = attack_seen || other.received[index].name == "attack";
    }
    EXPECT_TRUE(attack_seen);
    EXPECT_NE(harness.match().snapshot().find(R"("dead":true)"), std::string::npos);

    // A dead player's shot is refused and changes nothing.
    const std::string before = harness.match().snapshot();
    harness.call(alice, alice_root, NodeKind::player, "shoot",
                 {vector3(start[0], start[1], start[2])});
    EXPECT_EQ(Refused(), std::vector<std::string>{"dead"});
    EXPECT_EQ(harness.match().snapshot(), before);

    // The respawn delay later: back at the marker with full health, on every client.
    const std::size_t dead_at = own.received.size();
    const std::size_t bob_dead_at = other.received.size();
    harness.ticks(5);
    const std::vector<protocol::Message> respawned = Named(own, dead_at, alice_pawn, "respawn");
    ASSERT_EQ(respawned.size(), 1u);
    EXPECT_EQ(respawned[0].arguments[0].type, protocol::Type::Transform3D);
    const std::vector<protocol::Message> healed = Named(own, dead_at, alice_pawn, "health");
    ASSERT_FALSE(healed.empty());
    EXPECT_EQ(healed.front().arguments[0].integer, 100);
    EXPECT_EQ(Named(other, bob_dead_at, alice_root, "respawn").size(), 1u);
    EXPECT_NE(harness.match().snapshot().find(R"("dead":false)"), std::string::npos);
    EXPECT_EQ(Refused(), std::vector<std::string>{"dead"});
}

TEST_F(Pawns, APlayersMovementReachesTheOthersReplicaOnly) {
    const std::size_t alice_from = harness.client(alice).received.size();
    const std::size_t bob_from = harness.client(bob).received.size();
    harness.send(alice, Moved(alice_root + "/MPSyncPlayer", {1, 0, 2}, 7), 2);
    harness.ticks(1);
    std::vector<protocol::Message> relayed;
    for (std::size_t index = bob_from; index < harness.client(bob).received.size(); ++index) {
        const protocol::Message& message = harness.client(bob).received[index];
        if (message.kind == protocol::Kind::Sync) {
            relayed.push_back(message);
        }
    }
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0].path, alice_root + "/MPSync");
    EXPECT_EQ(relayed[0].source, 1);
    // What the replica's replication set holds, nothing else.
    ASSERT_EQ(relayed[0].state.size(), 2u);
    EXPECT_EQ(relayed[0].state[0].first, "Pawn:position");
    EXPECT_EQ(relayed[0].state[0].second.reals, (std::vector<double>{1, 0, 2}));
    EXPECT_EQ(relayed[0].state[1].first, "Pawn:rotation");
    for (std::size_t index = alice_from; index < harness.client(alice).received.size(); ++index) {
        EXPECT_NE(harness.client(alice).received[index].kind, protocol::Kind::Sync)
            << "a player is not sent its own movement";
    }

    // A refused update (too fast) goes to no one.
    const std::size_t bob_later = harness.client(bob).received.size();
    harness.send(alice, Moved(alice_root + "/MPSyncPlayer", {90, 0, 2}, 8), 2);
    EXPECT_EQ(Refused(), std::vector<std::string>{"speed_limit"});
    EXPECT_EQ(harness.client(bob).received.size(), bob_later);
}

TEST_F(Pawns, SyncsOfThePlaceAPawnStoodBeforeItsRespawnAreNoMove) {
    const std::string synchronizer = alice_root + "/MPSyncPlayer";
    harness.send(alice, Moved(synchronizer, {30, 0, 30}, 1), 2);
    harness.ticks(1);
    // The level changes: the server puts the pawn at the new level's marker, while the client's
    // syncs of the place it stood are still on their way.
    harness.call(alice, "Controller", NodeKind::controller, "levels_change",
                 {text("lobby"), text("easy")});
    const std::size_t bob_from = harness.client(bob).received.size();
    harness.send(alice, Moved(synchronizer, {30, 0, 30}, 2), 2);
    harness.send(alice, Moved(synchronizer, {30, 0, 30}, 3), 2);
    for (std::size_t index = bob_from; index < harness.client(bob).received.size(); ++index) {
        EXPECT_NE(harness.client(bob).received[index].kind, protocol::Kind::Sync)
            << "no move to relay";
    }
    // The first sync of another place is where the pawn is; from there the limit holds again.
    harness.send(alice, Moved(synchronizer, {0, 0, 8}, 4), 2);
    harness.ticks(1);
    harness.send(alice, Moved(synchronizer, {0, 0, 7.5}, 5), 2);
    EXPECT_TRUE(Refused().empty()) << testing::PrintToString(Refused());
    harness.ticks(1);
    harness.send(alice, Moved(synchronizer, {30, 0, 30}, 6), 2);
    EXPECT_EQ(Refused(), std::vector<std::string>{"speed_limit"});
}

} // namespace
} // namespace pawn_cases
} // namespace server_test
