// A stand-in engine running the game's tower scenes: a copy of the game's project with the part
// scenes, the tower scene and the projectile scenes, plus a few broken parts of the tests' own.
#pragma once

#include "classdb/Node3D/Node3D.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "internal/gdclass/gdclass.h"
#include "nodes/tree_fixture.h"
#include "pkg/hpbar/gohpbar.h"
#include "pkg/scenes/projectile/projectile.h"
#include "pkg/scenes/towers/builder/builder.h"
#include "pkg/scenes/towers/engine.h"
#include "pkg/scenes/towers/info/info.h"
#include "pkg/scenes/towers/tower/tower.h"
#include "pkg/special/goshield.h"
#include "pkg/tools/vfx/registered.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace towers_test {

using fakeengine::Object;
using pkg::scenes::towers::FromEngine;
using pkg::scenes::towers::ToEngine;
using pkg::scenes::towers::builder::GoTowerBuilder;
using pkg::scenes::towers::builder::GoTowerPart;
using pkg::scenes::towers::info::GoTowerInfo;
using pkg::scenes::towers::tower::GoTower;
using pkg::special::GoShield;
using pkg::tower::Tower;

inline const std::string kGame = std::string(GD_SOURCE_DIR) + "/game";
inline const std::string kParts = std::string(GD_TEST_DATA_DIR) + "/parts";

// A tower record over the given part models; an empty model leaves that slot empty.
struct Parts {
    std::string head = "heads/head1";
    std::string holder = "holders/holder1";
    std::string base = "bases/base1";
    std::uint32_t range = 7;
    std::uint32_t fire_rate = 2;
    float damage = 12.5F;
    bool shield = false;
};

inline std::shared_ptr<Tower> MakeTower(const Parts& parts = {}) {
    auto tower = std::make_shared<Tower>();
    tower->ID = "T1";
    tower->Name = "Spike";
    if (!parts.head.empty()) {
        tower->SlotHead = std::make_shared<pkg::items::ItemHead>();
        tower->SlotHead->Model = parts.head;
        tower->SlotHead->Range = parts.range;
        tower->SlotHead->FireRate = parts.fire_rate;
        tower->SlotHead->Damage = parts.damage;
        tower->SlotHead->IsShield = parts.shield;
    }
    if (!parts.holder.empty()) {
        tower->SlotHolder = std::make_shared<pkg::items::ItemHolder>();
        tower->SlotHolder->Model = parts.holder;
    }
    if (!parts.base.empty()) {
        tower->SlotBase = std::make_shared<pkg::items::ItemBase>();
        tower->SlotBase->Model = parts.base;
        tower->SlotBase->Energy = 40;
        tower->SlotBase->Health = 100;
    }
    return tower;
}

class TowerWorld : public TreeFixture {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        project =
            fs::temp_directory_path() / ("towers_test_" + std::to_string(::getpid()) + "_" +
                                         std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(project);
        // Copies, not links: the stand-in refuses a link that leads out of the project.
        fs::create_directories(project / "scenes");
        fs::create_directories(project / "assets/models/towers");
        fs::copy_file(kGame + "/project.godot", project / "project.godot");
        fs::copy(kGame + "/scenes/projectiles", project / "scenes/projectiles",
                 fs::copy_options::recursive);
        fs::copy(kGame + "/scenes/towers", project / "scenes/towers", fs::copy_options::recursive);
        fs::copy(kGame + "/assets/models/towers/parts", project / "assets/models/towers/parts",
                 fs::copy_options::recursive);
        fs::copy(kParts, project / "assets/models/towers/parts", fs::copy_options::recursive);
        fs::copy(std::string(GD_TEST_DATA_DIR) + "/world", project / "world",
                 fs::copy_options::recursive);

        fakeengine::Options options;
        options.project_dir = project.string();
        options.editor = editor;
        Start(std::move(options));
        for (const auto& registered : {
                 gd::gdclass::Register<pkg::tools::vfx::GoVFX>(),
                 gd::gdclass::Register<pkg::scenes::projectile::GoProjectile>(),
                 gd::gdclass::Register<pkg::scenes::projectile::GoProjectilePool>(),
                 gd::gdclass::Register<pkg::hpbar::GoHPBar>(),
                 gd::gdclass::Register<GoShield>(),
                 gd::gdclass::Register<GoTower>(),
                 gd::gdclass::Register<GoTowerPart>(),
                 gd::gdclass::Register<GoTowerInfo>(),
                 gd::gdclass::Register<GoTowerBuilder>(),
             }) {
            ASSERT_TRUE(registered) << registered.error().message();
        }
        session->frame();
    }
    void TearDown() override {
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(project, ignored);
    }

    template <typename T>
    static T& ValueOf(Object* node) {
        auto* value = static_cast<T*>(gd::internal::ExtensionInstanceLookup(node).instance);
        EXPECT_NE(value, nullptr);
        return *value;
    }

    // The scene's root, added under `parent` (the root window when null).
    Object* Instance(std::string_view path, Object* parent = nullptr) {
        const gd::PackedScene scene = gd::classdb::Resource::Load<gd::PackedScene>(path);
        EXPECT_FALSE(scene.is_null()) << path;
        if (scene.is_null()) {
            return nullptr;
        }
        const gd::Node root =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        gd::Node(parent != nullptr ? parent : session->root())
            .add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        return static_cast<Object*>(root.engine_pointer());
    }

    // A builder node in the tree, its children made on READY.
    GoTowerBuilder& MakeBuilder() {
        builder_node = Add("GoTowerBuilder", U"Builder");
        session->frame();
        return ValueOf<GoTowerBuilder>(builder_node);
    }

    // Steps physics frames until the predicate holds, at most `limit`; the frames stepped, or -1.
    template <typename Until>
    int StepUntil(Until until, int limit = 30) {
        for (int frame = 1; frame <= limit; ++frame) {
            session->frame();
            if (until()) {
                return frame;
            }
        }
        return -1;
    }

    Object* Child(Object* node, std::u32string_view path) {
        Settle();
        return engine().scene->resolve(node, path);
    }
    std::size_t ChildCount(Object* node) {
        Settle();
        return node == nullptr ? 0 : engine().scene->node(node)->children.size();
    }

    bool editor = false;
    std::filesystem::path project;
    Object* builder_node = nullptr;
};

// Lines the node logger writes while `run` runs.
template <typename Run>
std::string LoggedBy(Run run) {
    ::testing::internal::CaptureStdout();
    run();
    return ::testing::internal::GetCapturedStdout();
}
template <typename Run>
std::string ErrorsBy(Run run) {
    ::testing::internal::CaptureStderr();
    run();
    return ::testing::internal::GetCapturedStderr();
}

inline std::size_t Count(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

inline void ExpectNear(gd::Vector3 actual, gd::Vector3 expected, float tolerance = 1e-4F) {
    EXPECT_NEAR(actual.X, expected.X, tolerance);
    EXPECT_NEAR(actual.Y, expected.Y, tolerance);
    EXPECT_NEAR(actual.Z, expected.Z, tolerance);
}

} // namespace towers_test
