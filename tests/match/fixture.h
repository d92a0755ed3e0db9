// A stand-in engine over a copy of the game's project, the library registering every game class
// as it does at load; helpers to put the game's scenes in the tree and read the game's values.
#pragma once

#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/engine.h"
#include "internal/linking/linking.h"
#include "internal/threadsafe/threadcheck.h"
#include "nodes/tree_fixture.h"
#include "pkg/pkg.h"
#include "startup/startup.h"
#include "support/project_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace match_test {

using fakeengine::Object;
namespace fs = std::filesystem;

inline const fs::path kGame = fs::path(GD_SOURCE_DIR) / "game";

class Match : public TreeFixture {
protected:
    void SetUp() override { Begin(); }
    void TearDown() override {
        Stop();
        std::error_code ignored;
        fs::remove_all(project, ignored);
    }

    // Starts over a fresh copy of the game; `prepare` may change the copy first, `configure` the
    // stand-in's options. An input script ("<frame>=<event>" lines) plays from the first frame.
    void Begin(const std::function<void(const fs::path&)>& prepare = {},
               const std::string& input = {},
               const std::function<void(fakeengine::Options&)>& configure = {}) {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        project = fs::temp_directory_path() /
                  ("match_test_" + std::to_string(::getpid()) + "_" +
                   std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "_" + name);
        fs::remove_all(project);
        // Copies, not links: the stand-in refuses a link that leads out of the project.
        fs::copy(kGame, project, fs::copy_options::recursive);
        // The tests put their scenes in the tree themselves: the main menu stays out.
        support::CopyProjectFile(kGame / "project.godot", project / "project.godot");
        fs::copy(fs::path(GD_TEST_DATA_DIR) / "project", project / "test",
                 fs::copy_options::recursive);
        if (prepare) {
            prepare(project);
        }
        fakeengine::Options options;
        options.project_dir = project.string();
        fs::create_directories(project / "user");
        options.user_dir = (project / "user").string();
        if (!input.empty()) {
            const fs::path script = project / "input.txt";
            std::ofstream(script) << input;
            options.input_script = script.string();
        }
        if (configure) {
            configure(options);
        }
        // A quit in an earlier test leaves start-up's state behind; each test starts as at load,
        // the game's registration included. The generic start forgets every registration hook,
        // so the match loads the library itself, with the game's hook set after the reset.
        gd::startup::ResetForTesting();
        gd::gdextension::ResetForTesting();
        gd::threadsafe::ForgetMainThread();
        gd::startup::InstallHandlers();
        gd::gdclass::InstallCallbacks();
        gd::linking::Install();
        pkg::Install();
        session = std::make_unique<fakeengine::testing::Session>(std::move(options));
        ASSERT_TRUE(session->load(&gd::gdextension::gd_extension_init));
        session->initialize();
        session->start();
    }

    // The scene's root, added under `parent` (the root window when null); null when the scene
    // does not load.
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
        Settle();
        return static_cast<Object*>(root.engine_pointer());
    }

    // The game value a node of a game class carries.
    template <typename T>
    static T& ValueOf(Object* node) {
        auto* value = static_cast<T*>(gd::internal::ExtensionInstanceLookup(node).instance);
        EXPECT_NE(value, nullptr);
        return *value;
    }

    Object* Child(Object* node, std::u32string_view path) {
        Settle();
        return engine().scene->resolve(node, path);
    }
    std::vector<Object*> Children(Object* node) {
        Settle();
        return engine().scene->node(node)->children;
    }
    std::string NameOf(Object* node) {
        Settle();
        return fakeengine::to_utf8(engine().scene->node(node)->name);
    }
    bool PhysicsOn(Object* node) {
        Settle();
        return engine().scene->node(node)->physics_processing;
    }

    // Runs frames while capturing what the game logs.
    std::string LoggedOver(const std::function<void()>& run) {
        ::testing::internal::CaptureStdout();
        run();
        Settle();
        return ::testing::internal::GetCapturedStdout();
    }

    fs::path project;
};

inline bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// A text as a log line's attribute writes it: a backslash doubled.
inline std::string Logged(std::string_view text) {
    std::string written;
    for (const char letter : text) {
        written += letter == '\\' ? std::string("\\\\") : std::string(1, letter);
    }
    return written;
}

} // namespace match_test
