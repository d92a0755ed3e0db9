// The server's path table against the game's own scenes: every node the server addresses is
// where the table says, each spawner puts its nodes where the server expects them, and the
// enemies' synchronizer carries what the server sends.
#include "harness.h"

#include <fstream>
#include <gtest/gtest.h>

namespace server_test {
namespace {

const std::filesystem::path game_project = std::filesystem::path(GD_SOURCE_DIR) / "game";

game::SceneFile Read(std::string_view resource) {
    game::SceneFile scene;
    std::string error;
    EXPECT_TRUE(game::read_scene(game_project, resource, scene, error)) << error;
    return scene;
}

// "a/b" with the spawner's spawn path ("../X") made relative to the scene's root.
std::string SpawnTarget(const game::SceneFile& scene, std::string_view spawner) {
    const game::SceneNode* node = scene.find(spawner);
    if (node == nullptr) {
        return "<no " + std::string(spawner) + ">";
    }
    std::vector<std::string> parts;
    std::string from(spawner);
    for (std::size_t start = 0; start <= from.size();) {
        const std::size_t slash = from.find('/', start);
        parts.push_back(from.substr(start, slash == std::string::npos ? slash : slash - start));
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    const std::string& path = node->spawn_path;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t slash = path.find('/', start);
        const std::string part =
            path.substr(start, slash == std::string::npos ? slash : slash - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (part != "." && !part.empty()) {
            parts.push_back(part);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    std::string joined;
    for (const std::string& part : parts) {
        joined += (joined.empty() ? "" : "/") + part;
    }
    return joined.empty() ? "." : joined;
}

std::string Below(std::string_view path, std::string_view prefix) {
    return std::string(path.substr(prefix.size() + 1));
}

TEST(ServerPaths, TheControllerSceneHoldsThePlayersAndLevelsSpawners) {
    const game::SceneFile controller = Read("res://levels/controller.tscn");
    const std::string root(game::paths::controller);
    EXPECT_EQ(controller.nodes.empty() ? "" : controller.nodes.front().type, "GoController");
    for (std::string_view path : {game::paths::players, game::paths::levels,
                                  game::paths::players_spawner, game::paths::levels_spawner}) {
        EXPECT_NE(controller.find(Below(path, root)), nullptr) << path;
    }
    EXPECT_EQ(SpawnTarget(controller, Below(game::paths::players_spawner, root)),
              Below(game::paths::players, root));
    EXPECT_EQ(SpawnTarget(controller, Below(game::paths::levels_spawner, root)),
              Below(game::paths::levels, root));
}

TEST(ServerPaths, EveryLevelHasItsTowerSpawnerCoreAndPortals) {
    for (const std::string& level : game::level_names()) {
        SCOPED_TRACE(level);
        const game::SceneFile scene = Read("res://levels/" + level + ".tscn");
        EXPECT_EQ(SpawnTarget(scene, game::paths::towers_spawner), game::paths::towers);
        int portals = 0;
        for (const game::SceneNode& node : scene.nodes) {
            if (node.type != "GoPortal" || node.path.find('/') != std::string::npos) {
                continue;
            }
            ++portals;
            const std::string spawner = node.path + "/" + std::string(game::paths::enemies_spawner);
            EXPECT_EQ(SpawnTarget(scene, spawner),
                      node.path + "/" + std::string(game::paths::enemies));
            const game::SceneNode* waypoints =
                scene.find(node.path + "/" + std::string(game::paths::waypoints));
            ASSERT_NE(waypoints, nullptr) << node.path;
            EXPECT_TRUE(waypoints->has_curve) << node.path;
            // Every enemy kind the server may name carries the synchronizer it sends to.
            const game::SceneNode* spawning = scene.find(spawner);
            ASSERT_NE(spawning, nullptr);
            EXPECT_FALSE(spawning->spawnable_scenes.empty());
            for (const std::string& enemy : spawning->spawnable_scenes) {
                const game::SceneFile kind = Read(enemy);
                const game::SceneNode* synchronizer = kind.find(game::paths::enemy_synchronizer);
                ASSERT_NE(synchronizer, nullptr) << enemy;
                EXPECT_EQ(synchronizer->type, "MultiplayerSynchronizer") << enemy;
            }
        }
        if (level == "lobby") {
            continue;
        }
        EXPECT_GT(portals, 0);
        EXPECT_NE(scene.find(game::paths::core), nullptr);
    }
}

TEST(ServerPaths, TheTowerSceneHoldsItsShield) {
    const game::SceneFile tower = Read("res://scenes/towers/tower.tscn");
    EXPECT_NE(tower.find(game::paths::shield), nullptr);
}

TEST(ServerPaths, ThePlayerSceneHoldsItsPawnStoresAndSynchronizer) {
    const game::SceneFile player = Read("res://scenes/player/player.tscn");
    for (std::string_view path : {game::paths::pawn, game::paths::tower_store,
                                  game::paths::item_store, game::paths::player_synchronizer}) {
        EXPECT_NE(player.find(path), nullptr) << path;
    }
}

// The replica's synchronizer is where the server relays a player's movement to, and its
// replication set holds exactly the properties the server passes on.
TEST(ServerPaths, TheReplicaSynchronizerReplicatesWhatTheServerRelays) {
    const game::SceneFile replica = Read("res://scenes/player/player_net.tscn");
    EXPECT_NE(replica.find(game::paths::replica_synchronizer), nullptr);
    std::ifstream file(game_project / "scenes/player/player_net.tscn");
    std::vector<std::string> replicated;
    for (std::string line; std::getline(file, line);) {
        const std::string opening = "/path = NodePath(\"";
        const std::size_t at = line.find(opening);
        if (line.starts_with("properties/") && at != std::string::npos) {
            const std::size_t from = at + opening.size();
            replicated.push_back(line.substr(from, line.find('"', from) - from));
        }
    }
    EXPECT_EQ(replicated, std::vector<std::string>(std::begin(game::paths::replica_properties),
                                                   std::end(game::paths::replica_properties)));
}

} // namespace
} // namespace server_test
