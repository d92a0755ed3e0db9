// A stand-in engine running the game's projectile scenes in a small world: a floor, a wall and a
// shooter's box, with the pool scene of the game under it.
#pragma once

#include "core/node3d.h"
#include "pkg/scenes/projectile/engine.h"
#include "pkg/scenes/projectile/projectile.h"
#include "pkg/tools/vfx/registered.h"
#include "support/game_world.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace projectile_test {

using fakeengine::Object;
using pkg::scenes::projectile::GoProjectile;
using pkg::scenes::projectile::GoProjectilePool;

inline const std::string kWorld = std::string(GD_TEST_DATA_DIR) + "/world";

// The world's pieces, in world coordinates: the floor's top face is y = 0, the wall's face toward
// the origin is x = -10 (normal +X), the shooter's box spans x 29..31, y 4..6, z -1..1.
inline constexpr float kWallFace = -10;
inline constexpr float kShooterNear = 29;

class World : public support::GameWorld {
protected:
    // The file that stands as "res://scenes/projectiles/projectile.tscn"; empty for none.
    virtual std::string ProjectileScene() const {
        return support::kGameDir + "/scenes/projectiles/projectile.tscn";
    }

    void SetUp() override { StartWorld<>(); }

    // The project with the projectile scenes, the test world and `more` of the game's files, the
    // projectile classes and `Classes` registered, and the world in the tree.
    template <typename... Classes>
    void StartWorld(const std::vector<std::string_view>& more = {}) {
        std::vector<support::ProjectPart> parts = {
            support::FromGame("scenes/projectiles/effects"),
            support::FromGame("scenes/projectiles/pool.tscn"), support::FromTestData("world")};
        for (const std::string_view path : more) {
            parts.push_back(support::FromGame(path));
        }
        if (const std::string scene = ProjectileScene(); !scene.empty()) {
            parts.push_back({scene, "scenes/projectiles/projectile.tscn"});
        }
        fakeengine::Options options;
        options.editor = editor;
        StartGame<pkg::tools::vfx::GoVFX, GoProjectile, GoProjectilePool, Classes...>(
            "projectile_test", parts, std::move(options));
        ASSERT_FALSE(HasFatalFailure());
        world = Instance("res://world/world.tscn");
        ASSERT_NE(world, nullptr);
    }

    // The game's pool scene under the world; `prepare` runs on the value before it enters the
    // tree (so before its Ready), as the scene's own property values would.
    template <typename Prepare>
    GoProjectilePool& MakePool(Prepare prepare) {
        const gd::PackedScene scene = Scene("res://scenes/projectiles/pool.tscn");
        const gd::Node root =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        pool_node = static_cast<Object*>(root.engine_pointer());
        GoProjectilePool& value = ValueOf<GoProjectilePool>(pool_node);
        prepare(value);
        gd::Node(world).add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        return value;
    }
    GoProjectilePool& MakePool() {
        return MakePool([](GoProjectilePool&) {});
    }
    Object* Node(std::u32string_view path) { return Child(world, path); }

    // The projectile's body and its global position.
    static gd::Vector3 BodyPosition(GoProjectile& projectile) {
        return projectile.Projectile.get_global_position();
    }
    static bool BodyShown(GoProjectile& projectile) { return projectile.Projectile.is_visible(); }

    // The children of `node` whose name is `name`.
    std::size_t ChildrenNamed(Object* node, std::u32string_view name) {
        Settle();
        std::size_t count = 0;
        for (Object* child : engine().scene->node(node)->children) {
            count += engine().scene->node(child)->name == name ? 1 : 0;
        }
        return count;
    }
    // The shot sounds played so far.
    std::size_t Sounds() {
        Settle();
        return engine().world->sounds.size();
    }

    bool editor = false;
    Object* world = nullptr;
    Object* pool_node = nullptr;
};

using support::Count;
using support::LoggedBy;

} // namespace projectile_test
