// A stand-in engine running the game's projectile scenes in a small world: a floor, a wall and a
// shooter's box, with the pool scene of the game under it.
#pragma once

#include "classdb/Resource/extra.h"
#include "core/node3d.h"
#include "internal/gdclass/gdclass.h"
#include "internal/ring/ring.h"
#include "nodes/tree_fixture.h"
#include "pkg/scenes/projectile/engine.h"
#include "pkg/scenes/projectile/projectile.h"
#include "pkg/tools/vfx/registered.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace projectile_test {

using fakeengine::Object;
using pkg::scenes::projectile::GoProjectile;
using pkg::scenes::projectile::GoProjectilePool;

inline const std::string kGame = std::string(GD_SOURCE_DIR) + "/game";
inline const std::string kWorld = std::string(GD_TEST_DATA_DIR) + "/world";

// The world's pieces, in world coordinates: the floor's top face is y = 0, the wall's face toward
// the origin is x = -10 (normal +X), the shooter's box spans x 29..31, y 4..6, z -1..1.
inline constexpr float kWallFace = -10;
inline constexpr float kShooterNear = 29;

class World : public TreeFixture {
protected:
    // The file that stands as "res://scenes/projectiles/projectile.tscn"; empty for none.
    virtual std::string ProjectileScene() const {
        return kGame + "/scenes/projectiles/projectile.tscn";
    }

    void SetUp() override {
        namespace fs = std::filesystem;
        project =
            fs::temp_directory_path() / ("projectile_test_" + std::to_string(::getpid()) + "_" +
                                         std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(project);
        // Copies, not links: the stand-in refuses a link that leads out of the project.
        const fs::path projectiles = project / "scenes" / "projectiles";
        fs::create_directories(projectiles);
        fs::copy_file(kGame + "/project.godot", project / "project.godot");
        fs::copy(kGame + "/scenes/projectiles/effects", projectiles / "effects",
                 fs::copy_options::recursive);
        fs::copy_file(kGame + "/scenes/projectiles/pool.tscn", projectiles / "pool.tscn");
        if (const std::string scene = ProjectileScene(); !scene.empty()) {
            fs::copy_file(scene, projectiles / "projectile.tscn");
        }
        fs::copy(kWorld, project / "world", fs::copy_options::recursive);

        fakeengine::Options options;
        options.project_dir = project.string();
        options.editor = editor;
        Start(std::move(options));
        for (const auto& registered :
             {gd::gdclass::Register<pkg::tools::vfx::GoVFX>(),
              gd::gdclass::Register<GoProjectile>(), gd::gdclass::Register<GoProjectilePool>()}) {
            ASSERT_TRUE(registered) << registered.error().message();
        }
        // The first frame drains the start-up preload of the projectile scene.
        session->frame();
        world = Instance("res://world/world.tscn", session->root());
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override {
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(project, ignored);
    }

    // The scene's root, added under `parent`.
    Object* Instance(std::string_view path, Object* parent) {
        const gd::PackedScene scene = gd::classdb::Resource::Load<gd::PackedScene>(path);
        EXPECT_FALSE(scene.is_null()) << path;
        if (scene.is_null()) {
            return nullptr;
        }
        const gd::Node root =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        gd::Node(parent).add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        return static_cast<Object*>(root.engine_pointer());
    }
    gd::PackedScene Scene(std::string_view path) {
        return gd::classdb::Resource::Load<gd::PackedScene>(path);
    }
    // The game's pool scene under the world; `prepare` runs on the value before it enters the
    // tree (so before its Ready), as the scene's own property values would.
    template <typename Prepare>
    GoProjectilePool& MakePool(Prepare prepare) {
        const gd::PackedScene scene = Scene("res://scenes/projectiles/pool.tscn");
        const gd::Node root =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        pool_node = static_cast<Object*>(root.engine_pointer());
        GoProjectilePool& value = PoolOf(pool_node);
        prepare(value);
        gd::Node(world).add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        return value;
    }
    GoProjectilePool& MakePool() {
        return MakePool([](GoProjectilePool&) {});
    }
    static GoProjectilePool& PoolOf(Object* node) {
        auto* value =
            static_cast<GoProjectilePool*>(gd::internal::ExtensionInstanceLookup(node).instance);
        EXPECT_NE(value, nullptr);
        return *value;
    }
    Object* Node(std::u32string_view path) {
        Settle();
        return engine().scene->resolve(world, path);
    }

    // The projectile's body and its global position.
    static gd::Vector3 BodyPosition(GoProjectile& projectile) {
        return pkg::scenes::projectile::FromEngine(projectile.Projectile.get_global_position());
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
    Object* Child(Object* node, std::u32string_view name) {
        Settle();
        for (Object* child : engine().scene->node(node)->children) {
            if (engine().scene->node(child)->name == name) {
                return child;
            }
        }
        return nullptr;
    }
    // The shot sounds played so far.
    std::size_t Sounds() {
        Settle();
        return engine().world->sounds.size();
    }
    // Runs the engine calls the library buffered, so what the stand-in holds is current.
    static void Settle() { gd::ring::FlushBeforeCall(); }

    // Steps physics frames until the predicate holds, at most `limit`; the frames stepped.
    template <typename Until>
    int StepUntil(Until until, int limit = 200) {
        for (int frame = 1; frame <= limit; ++frame) {
            session->frame();
            if (until()) {
                return frame;
            }
        }
        return -1;
    }

    bool editor = false;
    std::filesystem::path project;
    Object* world = nullptr;
    Object* pool_node = nullptr;
};

// Lines the node logger writes while `run` runs.
template <typename Run>
std::string LoggedBy(Run run) {
    ::testing::internal::CaptureStdout();
    run();
    return ::testing::internal::GetCapturedStdout();
}

inline std::size_t Count(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace projectile_test
