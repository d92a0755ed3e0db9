// A stand-in engine running the game's special scenes, with a probe in the groups the stations call
// and a body to walk into their zones.
#pragma once

#include "classdb/Node3D/Node3D.h"
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "internal/gdclass/gdclass.h"
#include "nodes/tree_fixture.h"
#include "pkg/nodes/base.h"
#include "pkg/nodes/value.h"
#include "pkg/special/godamagenumbers.h"
#include "pkg/special/golocker.h"
#include "pkg/special/gotable.h"
#include "pkg/ui/table/gotablelevelui.h"
#include "pkg/ui/table/gotableui.h"

#include <bit>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace special_test {

using fakeengine::Object;

// Joins the groups the stations call and records each call it is given, by engine method name.
class SpecialProbe : public pkg::nodes::Paired<SpecialProbe, gd::Node> {
public:
    static constexpr std::string_view class_name = "SpecialProbe";
    static gd::gdclass::ClassDescription describe() {
        gd::gdclass::Describe<SpecialProbe> describe("SpecialProbe", "Node");
        return describe.Method("Switch", &SpecialProbe::Switch)
            .Method("Hide", &SpecialProbe::Hide)
            .Method("Show", &SpecialProbe::Show)
            .Done();
    }
    void Switch() { calls.emplace_back("switch"); }
    void Hide() { calls.emplace_back("hide"); }
    void Show() { calls.emplace_back("show"); }

    std::vector<std::string> calls;
};

inline const std::string kGame = std::string(GD_SOURCE_DIR) + "/game";

class SpecialWorld : public TreeFixture {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        project =
            fs::temp_directory_path() / ("special_test_" + std::to_string(::getpid()) + "_" +
                                         std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(project);
        // Copies, not links: the stand-in refuses a link that leads out of the project.
        fs::create_directories(project / "scenes/ui");
        fs::copy_file(kGame + "/project.godot", project / "project.godot");
        // The projectile pool loads its scene at start-up: without it every test logs an error.
        fs::copy(kGame + "/scenes/projectiles", project / "scenes/projectiles",
                 fs::copy_options::recursive);
        fs::copy(kGame + "/scenes/special", project / "scenes/special",
                 fs::copy_options::recursive);
        fs::copy(kGame + "/scenes/ui/table", project / "scenes/ui/table",
                 fs::copy_options::recursive);
        fs::copy(std::string(GD_TEST_DATA_DIR) + "/world", project / "world",
                 fs::copy_options::recursive);

        fakeengine::Options options;
        options.project_dir = project.string();
        Start(std::move(options));
        for (const auto& registered : {
                 gd::gdclass::Register<SpecialProbe>(),
                 gd::gdclass::Register<pkg::ui::table::GoTableUI>(),
                 gd::gdclass::Register<pkg::ui::table::GoTableLevelUI>(),
                 gd::gdclass::Register<pkg::special::GoDamageNumbers>(),
                 gd::gdclass::Register<pkg::special::GoLocker>(),
                 gd::gdclass::Register<pkg::special::GoTable>(),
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

    // The scene's root, added under the root window.
    Object* Instance(std::string_view path) {
        const gd::PackedScene scene = gd::classdb::Resource::Load<gd::PackedScene>(path);
        EXPECT_FALSE(scene.is_null()) << path;
        if (scene.is_null()) {
            return nullptr;
        }
        const gd::Node root =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        gd::Node(session->root())
            .add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        return static_cast<Object*>(root.engine_pointer());
    }

    // A probe in the groups "inventory" and "go_hud".
    SpecialProbe& MakeProbe() {
        Object* node = Add("SpecialProbe", U"Probe");
        for (std::string_view group : {"inventory", "go_hud"}) {
            pkg::nodes::Value name = pkg::nodes::Value::Name(group);
            gd::Node(node).add_to_group(name.As<gd::api::StringName>(), false);
        }
        return ValueOf<SpecialProbe>(node);
    }

    Object* Child(Object* node, std::u32string_view path) {
        Settle();
        return engine().scene->resolve(node, path);
    }

    static gd::Vector3 Position(Object* node) {
        return std::bit_cast<gd::Vector3>(gd::Node3D(node).get_global_position());
    }

    std::filesystem::path project;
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

} // namespace special_test
