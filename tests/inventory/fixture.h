// A stand-in engine over a copy of the game's inventory, menu and table scenes, with plain part
// scenes standing in for the tower parts and a user folder of its own, and the inventory and menu
// classes registered as the game registers them.
#pragma once

#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "core/variant_ops.h"
#include "internal/gdclass/gdclass.h"
#include "internal/linking/linking.h"
#include "nodes/tree_fixture.h"
#include "pkg/inventory/grid/goitemgrid.h"
#include "pkg/inventory/grid/goitemgridslot.h"
#include "pkg/inventory/grid/gopreviewparts.h"
#include "pkg/inventory/history/goinventoryhistory.h"
#include "pkg/inventory/items/goinventoryitems.h"
#include "pkg/inventory/parts/goinventoryparts.h"
#include "pkg/tools/previews/registered.h"
#include "pkg/ui/menu/gameover/gomenugameover.h"
#include "pkg/ui/table/gotablelevelui.h"
#include "pkg/ui/table/gotableui.h"
#include "probe.h"
#include "startup/startup.h"
#include "support/project_file.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace inventory_test {

namespace fs = std::filesystem;
using fakeengine::Object;
using fakeengine::Variant;

inline const fs::path kGame = fs::path(GD_SOURCE_DIR) / "game";

// The game's scenes these tests open, copied (the stand-in refuses links out of the project);
// the project file is copied on its own.
inline const char* const kGameFiles[] = {
    "assets/ui/menu/inv_slot.tscn",
    "scenes/ui/table/tableLevel.tscn",
    "scenes/ui/table/table.tscn",
    "scenes/ui/gameOver.tscn",
    "scenes/inventory/previewParts.tscn",
    "scenes/inventory/previews.tscn",
    "scenes/inventory/parts.tscn",
    "scenes/inventory/history.tscn",
};

class Inventory : public TreeFixture {
protected:
    void SetUp() override {
        const std::string tag = std::to_string(::getpid()) + "_" +
                                std::to_string(reinterpret_cast<std::uintptr_t>(this));
        project = fs::temp_directory_path() / ("inventory_project_" + tag);
        user = fs::temp_directory_path() / ("inventory_user_" + tag);
        fs::remove_all(project);
        fs::remove_all(user);
        fs::create_directories(user);
        for (const char* file : kGameFiles) {
            fs::create_directories((project / file).parent_path());
            fs::copy_file(kGame / file, project / file);
        }
        // The tests build their own trees: the main menu, not among the copies, stays out.
        support::CopyProjectFile(kGame / "project.godot", project / "project.godot");
        for (const std::string_view kind : {"head", "holder", "base"}) {
            for (int number = 1; number <= 10; ++number) {
                WritePart(std::string(kind) + "s/" + std::string(kind) + std::to_string(number));
            }
        }
        // Each test starts the library afresh, as a load of its own.
        gd::startup::ResetForTesting();
        gd::linking::Install();
        fakeengine::Options options;
        options.project_dir = project.string();
        options.user_dir = user.string();
        Start(std::move(options));
        for (const auto& registered : {
                 gd::gdclass::Register<pkg::inventory::items::GoInventoryItems>(),
                 gd::gdclass::Register<pkg::inventory::parts::GoInventoryParts>(),
                 gd::gdclass::Register<pkg::inventory::grid::GoItemGrid>(),
                 gd::gdclass::Register<pkg::inventory::grid::GoItemGridSlot>(),
                 gd::gdclass::Register<pkg::inventory::grid::GoPreviewParts>(),
                 gd::gdclass::Register<pkg::inventory::history::GoInventoryHistory>(),
                 gd::gdclass::Register<pkg::ui::menu::gameover::GoMenuGameOver>(),
                 gd::gdclass::Register<pkg::ui::table::GoTableUI>(),
                 gd::gdclass::Register<pkg::ui::table::GoTableLevelUI>(),
                 gd::gdclass::Register<pkg::tools::previews::GoTestPreviews>(),
                 gd::gdclass::Register<GroupProbe>(),
             }) {
            ASSERT_TRUE(registered) << registered.error().message();
        }
        // Asked for by the game when its packages start; the classes registered by hand, the
        // fixture asks, and the next frame loads them.
        pkg::inventory::grid::PreloadScenes();
        pkg::ui::table::PreloadScenes();
        session->frame();
    }
    void TearDown() override {
        Stop();
        std::error_code ignored;
        fs::remove_all(project, ignored);
        fs::remove_all(user, ignored);
    }

    // A part scene "res://assets/models/towers/parts/<model>.tscn" with a plain root.
    void WritePart(const std::string& model) {
        const fs::path file = project / "assets/models/towers/parts" / (model + ".tscn");
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "[gd_scene format=3]\n\n[node name=\"Part\" type=\"Node3D\"]\n";
    }

    // The scene's root, added under `parent` (the root window when null); `prepare` runs on the
    // root before it enters the tree.
    template <typename Prepare>
    Object* Instance(std::string_view path, Object* parent, Prepare prepare) {
        const gd::PackedScene scene = gd::classdb::Resource::Load<gd::PackedScene>(path);
        EXPECT_FALSE(scene.is_null()) << path;
        if (scene.is_null()) {
            return nullptr;
        }
        const gd::Node root =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        auto* object = static_cast<Object*>(root.engine_pointer());
        prepare(object);
        gd::Node(parent != nullptr ? parent : session->root())
            .add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        return object;
    }
    Object* Instance(std::string_view path, Object* parent = nullptr) {
        return Instance(path, parent, [](Object*) {});
    }

    // The game value behind an engine object of class T.
    template <typename T>
    static T& Value(Object* object) {
        auto* value = static_cast<T*>(gd::internal::ExtensionInstanceLookup(object).instance);
        EXPECT_NE(value, nullptr);
        if (value == nullptr) {
            throw std::runtime_error("no game value behind the object");
        }
        return *value;
    }

    Object* Child(Object* node, std::u32string_view path) {
        Settle();
        return engine().scene->resolve(node, path);
    }
    std::vector<Object*> Children(Object* node) {
        Settle();
        std::vector<Object*> out;
        for (Object* child : engine().scene->node(node)->children) {
            out.push_back(child);
        }
        return out;
    }
    // A method of the engine object through the engine, its result as text.
    std::string CallText(Object* self, std::string_view method,
                         std::initializer_list<const Variant*> arguments = {}) {
        Variant result = session->call(self, method, arguments);
        std::string text = result.type == fakeengine::Nil
                               ? ""
                               : fakeengine::to_utf8(fakeengine::variant_stringify(result, "test"));
        fakeengine::variant_destroy(result, "test");
        return text;
    }

    // A probe under the root window, in `group`.
    GroupProbe& Probe(std::string_view group) {
        Object* node = Add("InventoryGroupProbe", U"Probe");
        GroupProbe& probe = Value<GroupProbe>(node);
        probe.Join(group);
        return probe;
    }
    std::vector<std::string> Saved() const {
        std::vector<std::string> paths;
        for (const fakeengine::SavedImage& image : session->saved_images()) {
            paths.push_back(image.path);
        }
        return paths;
    }

    fs::path project;
    fs::path user;
};

} // namespace inventory_test
