// The server's reading of level scenes against the stand-in engine's own loader: each portal's
// lane is its Waypoints curve in global coordinates, hidden portals have none, and the spawners
// keep their scene lists and spawn paths.
#include "core/net.h"
#include "core/resources.h"
#include "engine_fixture.h"
#include "harness.h"
#include "support/object_calls.h"

#include <cmath>

namespace server_test {
namespace {

using fakeengine::Object;
using fakeengine::Variant;

// The numbers of a vector, transform or packed array the engine returned; the value is freed.
std::vector<double> reals_of(Variant value) {
    // The numbers are copied into `wire` before the variant is destroyed, and the result is read
    // from `wire` alone. The caller hands its variant over and must neither use nor destroy it
    // afterwards.
    protocol::Value wire;
    fakeengine::to_wire(value, wire);
    fakeengine::variant_destroy(value, "server test");
    return wire.reals;
}

// Holds the engine's half of each comparison: Instance builds a level, EngineLane bakes a portal's
// curve through ToRoot, and ExpectSameLane measures the server's lane against it.
class LevelScenes : public EngineFixture {
protected:
    void SetUp() override { Begin({}, true); }
    // The level instanced by the stand-in's loader from `project`, outside the tree.
    Object* Instance(const std::filesystem::path& project, const std::string& level) {
        engine().options.project_dir = project.string();
        Variant loaded{};
        engine().resources->load("res://levels/" + level + ".tscn", "PackedScene", 1, loaded);
        Object* packed = fakeengine::variant_object(loaded);
        // EXPECT is used because ASSERT needs a function returning void. A failed load goes on as
        // a null instance, which the callers assert on.
        EXPECT_NE(packed, nullptr) << engine().resources->last_error;
        Object* instance = packed != nullptr ? engine().resources->instantiate(packed) : nullptr;
        // The scene is released on both paths. The instance is separate from it and belongs to the
        // caller, who ends it with destroy_object.
        fakeengine::variant_destroy(loaded, "server test");
        return instance;
    }
    // The node's transform composed up to the level's root, as the engine would place it.
    game::Transform ToRoot(Object* node, Object* root) {
        game::Transform result;
        std::vector<Object*> chain;
        for (Object* at = node; at != nullptr; at = engine().scene->find(at)->parent) {
            // Each ancestor goes in at the front, so a walk from the node upwards yields a chain
            // that starts at the root.
            chain.insert(chain.begin(), at);
            // The check comes after the insert, so the root's own transform counts too. If `root`
            // is no ancestor, the walk ends at the topmost node.
            if (at == root) {
                break;
            }
        }
        for (Object* at : chain) {
            // A transform arrives as twelve numbers: nine of the basis, copied in the engine's
            // order, then three of the origin.
            const std::vector<double> reals = reals_of(CallEngine(at, "Node3D", "get_transform"));
            game::Transform local;
            std::copy(reals.begin(), reals.begin() + 9, local.basis.begin());
            local.origin = {reals[9], reals[10], reals[11]};
            // Transforms do not commute, so the order matters: for Waypoints below Portal, the
            // level's transform comes first, then Portal's, then the curve node's own.
            result = result.then(local);
        }
        return result;
    }
    // The lane the engine would bake for the portal, in the level's coordinates.
    std::vector<game::Vec3> EngineLane(Object* root, const std::string& portal) {
        Object* path = engine().scene->resolve(root, fakeengine::from_utf8(portal + "/Waypoints"));
        EXPECT_NE(path, nullptr) << portal;
        if (path == nullptr) {
            // An empty lane makes ExpectSameLane fail as well, so a missing node cannot pass as a
            // match.
            return {};
        }
        // This variant keeps the curve referenced while its points are baked and copied, so it is
        // destroyed only after reals_of has returned.
        Variant curve = CallEngine(path, "Path3D", "get_curve");
        const std::vector<double> baked =
            reals_of(CallEngine(fakeengine::variant_object(curve), "Curve3D", "get_baked_points"));
        fakeengine::variant_destroy(curve, "server test");
        const game::Transform to_root = ToRoot(path, root);
        std::vector<game::Vec3> points;
        // The points are a flat run of x, y, z. The bound admits whole triples only: seven numbers
        // give the points at 0 and 3, and the last number is left out.
        for (std::size_t index = 0; index + 2 < baked.size(); index += 3) {
            points.push_back(to_root.apply({baked[index], baked[index + 1], baked[index + 2]}));
        }
        return points;
    }
    // Every baked point lies on the server's lane, and the lane's ends are the curve's.
    void ExpectSameLane(const std::vector<game::Vec3>& server,
                        const std::vector<game::Vec3>& engine_points) {
        // These assertions leave this helper only, so a test looping over portals still goes on to
        // the next one. Two points are the least that form a segment for the loop below.
        ASSERT_GE(server.size(), 2u);
        ASSERT_FALSE(engine_points.empty());
        auto near = [](const game::Vec3& a, const game::Vec3& b) {
            return std::abs(a[0] - b[0]) < 1e-3 && std::abs(a[1] - b[1]) < 1e-3 &&
                   std::abs(a[2] - b[2]) < 1e-3;
        };
        EXPECT_TRUE(near(server.front(), engine_points.front()));
        EXPECT_TRUE(near(server.back(), engine_points.back()));
        for (const game::Vec3& point : engine_points) {
            double best = 1e9;
            for (std::size_t index = 0; index + 1 < server.size(); ++index) {
                game::Vec3 a = server[index];
                game::Vec3 b = server[index + 1];
                double along = 0;
                double length = 0;
                for (int axis = 0; axis < 3; ++axis) {
                    // Projects the point on the segment. With a = (0,0,0), b = (4,0,0) and point =
                    // (1,2,0), `along` is 4 and `length`, the squared length, is 16, so the share
                    // is 0.25 and the distance 2.
                    along += (point[axis] - a[axis]) * (b[axis] - a[axis]);
                    length += (b[axis] - a[axis]) * (b[axis] - a[axis]);
                }
                // The clamp keeps the nearest spot within the segment's ends. Two equal points
                // have length 0 and would divide by zero, so the share stays 0 and the distance is
                // the one to `a`.
                const double share = length > 0 ? std::clamp(along / length, 0.0, 1.0) : 0;
                double distance = 0;
                for (int axis = 0; axis < 3; ++axis) {
                    const double gap = point[axis] - (a[axis] + (b[axis] - a[axis]) * share);
                    distance += gap * gap;
                }
                best = std::min(best, std::sqrt(distance));
            }
            // Only the engine's points are measured against the server's segments, so the server
            // may hold fewer points than the engine bakes, as long as its line passes within 1e-3
            // of each.
            EXPECT_LT(best, 1e-3) << "(" << point[0] << ", " << point[1] << ", " << point[2]
                                  << ") is off the server's lane";
        }
    }
};

TEST_F(LevelScenes, TheServersLanesAreTheEnginesCurves) {
    Harness harness;
    const std::vector<std::string> portals = harness.match().portals("level1");
    EXPECT_EQ(portals, std::vector<std::string>{"Portal"}) << "the hidden portal has no lane";
    Object* level = Instance(test_project(), "level1");
    ASSERT_NE(level, nullptr);
    for (const std::string& portal : portals) {
        ExpectSameLane(harness.match().lane("level1", portal), EngineLane(level, portal));
    }
    // The spawner's list is what the server counts enemy kinds in.
    Object* spawner = engine().scene->resolve(level, U"Portal/MPSpawn");
    ASSERT_NE(spawner, nullptr);
    Variant count = CallEngine(spawner, "MultiplayerSpawner", "get_spawnable_scene_count");
    EXPECT_EQ(count.as<std::int64_t>(), 1);
    // The instance was never put in the tree, so the test itself has to destroy it.
    engine().destroy_object(level, "server test");
}

// Every level of the game: the server's lanes are the engine's curves, portal by portal.
TEST_F(LevelScenes, TheGamesLanesAreItsCurves) {
    const std::filesystem::path project = std::filesystem::path(GD_SOURCE_DIR) / "game";
    Json match = test_match();
    // The project goes into the match before the harness is built from it, so the server and
    // Instance read the same level files.
    match["project"] = project.string();
    Harness harness(match);
    for (const std::string& level : game::level_names()) {
        SCOPED_TRACE(level);
        const std::vector<std::string> portals = harness.match().portals(level);
        // The lobby may have no portals. Its loop below then compares nothing, but its scene must
        // still load.
        if (level != "lobby") {
            EXPECT_FALSE(portals.empty()) << "a level without a portal has no waves";
        }
        Object* root = Instance(project, level);
        ASSERT_NE(root, nullptr);
        for (const std::string& portal : portals) {
            SCOPED_TRACE(portal);
            ExpectSameLane(harness.match().lane(level, portal), EngineLane(root, portal));
        }
        engine().destroy_object(root, "server test");
    }
}

// The enemy's synchronizer as the server addresses it: its replication set read from the
// scene file, one entry per property with its spawn flag and mode.
TEST_F(LevelScenes, ReplicationConfigsComeFromTheSceneFile) {
    engine().options.project_dir = test_project().string();
    Variant loaded{};
    engine().resources->load("res://scenes/enemies/enemy.tscn", "PackedScene", 1, loaded);
    Object* packed = fakeengine::variant_object(loaded);
    ASSERT_NE(packed, nullptr) << engine().resources->last_error;
    Object* enemy = engine().resources->instantiate(packed);
    fakeengine::variant_destroy(loaded, "server test");
    ASSERT_NE(enemy, nullptr);
    Object* synchronizer =
        engine().scene->resolve(enemy, fakeengine::from_utf8(game::paths::enemy_synchronizer));
    ASSERT_NE(synchronizer, nullptr);
    Variant config = CallEngine(synchronizer, "MultiplayerSynchronizer", "get_replication_config");
    // `replication` is only a pointer into what `config` refers to, so `config` is destroyed after
    // the last call made through it.
    Object* replication = fakeengine::variant_object(config);
    ASSERT_NE(replication, nullptr);
    Variant listed = CallEngine(replication, "SceneReplicationConfig", "get_properties");
    protocol::Value properties;
    fakeengine::to_wire(listed, properties);
    fakeengine::variant_destroy(listed, "server test");
    // The count is asserted, not just expected, because the next lines index both items.
    ASSERT_EQ(properties.items.size(), 2u);
    EXPECT_EQ(properties.items[0].text, game::paths::enemy_coordinates);
    EXPECT_EQ(properties.items[1].text, game::paths::enemy_rotation);
    const struct {
        std::string_view path;
        bool spawn;
        std::int64_t mode;
    } rows[] = {{game::paths::enemy_coordinates, true, 1}, {game::paths::enemy_rotation, false, 2}};
    for (const auto& row : rows) {
        Variant spawn = CallEngine(replication, "SceneReplicationConfig", "property_get_spawn",
                                   {object_calls::Path(fakeengine::from_utf8(row.path))});
        EXPECT_EQ(spawn.as<bool>(), row.spawn) << row.path;
        Variant mode =
            CallEngine(replication, "SceneReplicationConfig", "property_get_replication_mode",
                       {object_calls::Path(fakeengine::from_utf8(row.path))});
        EXPECT_EQ(mode.as<std::int64_t>(), row.mode) << row.path;
    }
    fakeengine::variant_destroy(config, "server test");
    engine().destroy_object(enemy, "server test");
}

} // namespace
} // namespace server_test

namespace server_test {
namespace {

// A spawn naming a scene of the spawner's list instances that scene, with no spawn function;
// an index past the list is refused and adds nothing.
TEST_F(LevelScenes, SpawnsByTheIndexOfASpawnableScene) {
    engine().options.project_dir = test_project().string();
    // Enemies and Spawner are added side by side, which is why the spawn path below climbs one
    // level with "../Enemies".
    Object* enemies = Add("Node3D", U"Enemies");
    Object* spawner = Add("MultiplayerSpawner", U"Spawner");
    Variant added = CallEngine(spawner, "MultiplayerSpawner", "add_spawnable_scene", {[] {
                                   Variant text{};
                                   fakeengine::variant_set_text(
                                       text, U"res://scenes/enemies/enemy.tscn", "server test");
                                   return text;
                               }()});
    fakeengine::variant_destroy(added, "server test");
    Variant set = CallEngine(spawner, "MultiplayerSpawner", "set_spawn_path",
                             {object_calls::Path(U"../Enemies")});
    fakeengine::variant_destroy(set, "server test");
    engine().network->tree_multiplayer();
    // The list holds one scene, so index 0 is its only valid entry and 3 lies past the end. The
    // name carries the index, which lets the checks tell E0 from E3.
    for (const std::int64_t scene : {0, 3}) {
        protocol::Message spawn;
        spawn.source = 1;
        spawn.kind = protocol::Kind::Spawn;
        spawn.path = "Spawner";
        spawn.name = "E" + std::to_string(scene);
        spawn.scene = scene;
        engine().network->receive_packet(protocol::encode_message(spawn));
    }
    Object* spawned = engine().scene->resolve(enemies, U"E0");
    ASSERT_NE(spawned, nullptr) << session->tree_dump();
    // A child named MPSync shows that the enemy scene itself was instanced, not a bare node with
    // the right name.
    EXPECT_NE(engine().scene->resolve(spawned, U"MPSync"), nullptr);
    EXPECT_EQ(engine().scene->resolve(enemies, U"E3"), nullptr);
    EXPECT_EQ(engine().scene->children(enemies, true).size(), 1u);
    // The refused packet came second, so finding E0's signal last also shows that E3 raised none
    // after it.
    EXPECT_EQ(session->net_signals().back(), "spawned(/root/Enemies/E0)");
}

} // namespace
} // namespace server_test
