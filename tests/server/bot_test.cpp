// A headless bot plays a whole seeded match on the wire protocol: two players join, the script
// opens level1 and the first wave, the bot places and upgrades a tower, shoots at what it sees,
// starts the second wave, and the win brings everyone back to the lobby. The event log must
// equal the golden one line for line (GD_UPDATE_GOLDEN=1 rewrites it).
#include "harness.h"

#include <cstdlib>
#include <fstream>
#include <map>

namespace server_test {
namespace bot_cases {
namespace {

using game::NodeKind;

constexpr std::int32_t alice = 100;
constexpr std::int32_t bob = 200;

struct Bot {
    Harness& harness;
    std::int32_t peer;
    std::string player;
    std::size_t read = 0;
    std::string level = "lobby";
    bool placed = false;
    bool upgraded = false;
    bool won = false;
    bool lost = false;
    bool back_in_lobby = false;
    std::int64_t last_shot = -100;
    std::int64_t waves = 0;
    std::int64_t wave = 0;
    std::map<std::string, protocol::Value> enemies = {}; // synchronizer path -> coordinates
    std::vector<std::string> history = {};
    std::vector<std::string> players_seen = {};

    std::string store(std::string_view which) const {
        return game::player_path(player) + "/Inventory/" + std::string(which);
    }

    // Reads what arrived since the last call and answers as the game would.
    void react(std::int64_t tick) {
        std::vector<protocol::Message>& inbox = harness.client(peer).received;
        for (; read < inbox.size(); ++read) {
            const protocol::Message message = inbox[read];
            if (message.kind == protocol::Kind::Spawn &&
                message.path == "Controller/MPSpawnPlayers") {
                players_seen.push_back(message.name);
            }
            if (message.kind == protocol::Kind::Spawn &&
                message.path == "Controller/MPSpawnLevels") {
                if (won || lost) {
                    back_in_lobby = message.name == "lobby";
                }
                level = message.name;
                harness.call(peer, game::level_path(level), NodeKind::level, "get_info_level");
            }
            if (message.kind == protocol::Kind::Despawn) {
                enemies.erase(message.path + "/" + message.name + "/MPSync");
            }
            if (message.kind == protocol::Kind::Sync) {
                enemies[message.path] = message.state.front().second;
            }
            if (message.kind != protocol::Kind::Rpc) {
                continue;
            }
            if (message.name == "info_level") {
                waves = message.arguments[1].integer;
            }
            if (message.name == "info_wave") {
                wave = message.arguments[1].integer;
            }
            if (message.name == "info_level" && level != "lobby" && peer == alice) {
                harness.call(peer, store("Items"), NodeKind::item_store, "fetch");
                harness.call(peer, store("Towers"), NodeKind::tower_store, "fetch");
            } else if (message.name == "fetch_resp" && message.path == store("Towers") && !placed) {
                placed = true;
                harness.call(peer, "Controller", NodeKind::controller, "towers_place",
                             {text("TOWERA"), transform(3, 0, 12), real(2.5)});
            } else if (message.name == "attack" && !upgraded && peer == alice) {
                upgraded = true;
                harness.call(peer, game::tower_path(level, "TOWERA"), NodeKind::tower, "upgrade");
            } else if (message.name == "wave_end" && peer == alice && wave < waves) {
                harness.call(peer, game::level_path(level), NodeKind::level, "wave_start");
            } else if (message.name == "game_over") {
                (message.arguments.front().boolean ? won : lost) = true;
                harness.call(peer, "Controller", NodeKind::controller, "history");
            } else if (message.name == "history") {
                history = message.arguments.front().texts;
            }
        }
        // Bob shoots at the first enemy he sees, as fast as the server allows.
        if (peer == bob && !enemies.empty() && tick - last_shot >= 4) {
            last_shot = tick;
            harness.call(peer, game::player_path(player), NodeKind::player, "shoot",
                         {enemies.begin()->second});
        }
    }
};

std::string golden_path() {
    return std::string(GD_TEST_DATA_DIR) + "/golden/match.jsonl";
}

TEST(ServerBot, PlaysTheSeededMatchToTheGoldenLog) {
    const Json script = Json::array({
        {{"tick", 3}, {"do", "levels_change"}, {"level", "level1"}, {"preset", "easy"}},
        {{"tick", 30}, {"do", "wave_start"}},
    });
    Harness harness(test_match(script), 11);
    ASSERT_TRUE(harness.login(alice, Json{{"t", "ALICETOKENALICETOKENALICET"}}));
    ASSERT_TRUE(harness.login(bob, Json{{"t", "BOBTOKENBOBTOKENBOBTOKENBO"}}));
    Bot bots[] = {{harness, alice, "PLAYERALICE"}, {harness, bob, "PLAYERBOB"}};
    for (int tick = 0; tick < 2000 && !bots[0].back_in_lobby; ++tick) {
        harness.ticks(1);
        for (Bot& bot : bots) {
            bot.react(harness.match().tick_count());
        }
    }
    // What the match must have done, whatever the golden says.
    for (const Bot& bot : bots) {
        EXPECT_TRUE(bot.won) << bot.player;
        EXPECT_FALSE(bot.lost) << bot.player;
        EXPECT_TRUE(bot.back_in_lobby) << bot.player;
        EXPECT_EQ(bot.players_seen, (std::vector<std::string>{"PLAYERALICE", "PLAYERBOB"}))
            << "every player is spawned to every client, " << bot.player;
        ASSERT_FALSE(bot.history.empty());
        EXPECT_EQ(bot.history.back(), "level1 won");
    }
    EXPECT_TRUE(bots[0].placed);
    EXPECT_TRUE(bots[0].upgraded);
    EXPECT_EQ(harness.match().level(), "lobby");
    EXPECT_EQ(harness.log.refusals(), 0u);
    for (const std::string& line : harness.log.lines()) {
        EXPECT_EQ(line.find("\"refused\""), std::string::npos) << line;
    }

    const std::vector<std::string> lines = harness.log.lines();
    std::string joined;
    for (const std::string& line : lines) {
        joined += line + "\n";
    }
    // The same seed plays the same match.
    {
        Harness again(test_match(script), 11);
        ASSERT_TRUE(again.login(alice, Json{{"t", "ALICETOKENALICETOKENALICET"}}));
        ASSERT_TRUE(again.login(bob, Json{{"t", "BOBTOKENBOBTOKENBOBTOKENBO"}}));
        Bot replay[] = {{again, alice, "PLAYERALICE"}, {again, bob, "PLAYERBOB"}};
        for (int tick = 0; tick < 2000 && !replay[0].back_in_lobby; ++tick) {
            again.ticks(1);
            for (Bot& bot : replay) {
                bot.react(again.match().tick_count());
            }
        }
        EXPECT_EQ(again.log.lines(), lines);
    }
    if (std::getenv("GD_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(golden_path()) << joined;
    }
    std::ifstream input(golden_path());
    ASSERT_TRUE(input) << "no golden log at " << golden_path();
    std::vector<std::string> golden;
    for (std::string line; std::getline(input, line);) {
        golden.push_back(line);
    }
    ASSERT_EQ(golden.size(), lines.size());
    for (std::size_t index = 0; index < lines.size(); ++index) {
        ASSERT_EQ(lines[index], golden[index]) << "line " << index + 1;
    }
}

} // namespace
} // namespace bot_cases
} // namespace server_test
