// A stand-in engine over a copy of the game's project, with the HUD, the menus and probe nodes
// registered: scenes load from the copy, so a test can break one node of a scene and watch what
// the game makes of it.
#pragma once

#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "core/tscn.h"
#include "internal/classcall.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/engine.h"
#include "internal/linking/linking.h"
#include "internal/threadsafe/threadcheck.h"
#include "nodes/tree_fixture.h"
#include "pkg/ui/hud/gohud.h"
#include "pkg/ui/menu/main/gomenumain.h"
#include "pkg/ui/menu/pause/gomenupause.h"
#include "startup/startup.h"
#include "support/project_file.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace hudtest {

namespace fs = std::filesystem;
using fakeengine::Object;
using fakeengine::Variant;

// A node that records the group calls it answers, standing in for the level and the controller.
class Probe : public gd::gdclass::Extension<Probe, gd::Node> {
public:
    static gd::gdclass::ClassDescription describe() {
        return gd::gdclass::Describe<Probe>("HudProbe", "Node")
            .Method("WaveStart", &Probe::WaveStart)
            .Method("LevelsChangeSend", &Probe::LevelsChangeSend)
            .Method("Respawn", &Probe::Respawn)
            .Method("UiSettings", &Probe::UiSettings)
            .Method("Show", &Probe::Show)
            .Method("Hide", &Probe::Hide)
            .Done();
    }
    void WaveStart() { calls.push_back("wave_start"); }
    void LevelsChangeSend(std::string level, std::string difficulty) {
        calls.push_back("levels_change_send " + level + " " + difficulty);
    }
    void Respawn() { calls.push_back("respawn"); }
    void UiSettings() { calls.push_back("ui_settings"); }
    void Show() { calls.push_back("show"); }
    void Hide() { calls.push_back("hide"); }

    std::vector<std::string> calls;
};

inline std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteWhole(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The scene text without the [node] section named `name` (and the lines that follow it up to the
// next section).
inline std::string WithoutNode(const std::string& scene, const std::string& name) {
    const std::string heading = "[node name=\"" + name + "\"";
    const std::size_t start = scene.find(heading);
    EXPECT_NE(start, std::string::npos) << name;
    if (start == std::string::npos) {
        return scene;
    }
    std::size_t end = scene.find("\n[", start + 1);
    end = end == std::string::npos ? scene.size() : end + 1;
    return scene.substr(0, start) + scene.substr(end);
}

// The scene text with the [node] section named `name` given another type (an instanced node
// becomes a plain node of that type).
inline std::string Retyped(const std::string& scene, const std::string& name,
                           const std::string& type) {
    const std::string heading = "[node name=\"" + name + "\"";
    const std::size_t start = scene.find(heading);
    EXPECT_NE(start, std::string::npos) << name;
    if (start == std::string::npos) {
        return scene;
    }
    const std::size_t close = scene.find(']', start);
    std::string section = scene.substr(start, close - start);
    const std::size_t typed = section.find(" type=\"");
    if (typed != std::string::npos) {
        const std::size_t quote = section.find('"', typed + 7);
        section.replace(typed, quote + 1 - typed, " type=\"" + type + "\"");
    }
    const std::size_t instance = section.find(" instance=");
    if (instance != std::string::npos) {
        section = section.substr(0, instance) + " type=\"" + type + "\"";
    }
    return scene.substr(0, start) + section + scene.substr(close);
}

class HudFixture : public TreeFixture {
protected:
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("hud_test_" + std::to_string(::getpid()));
        fs::remove_all(root);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void SetUp() override {
        project = root / "project";
        user = root / "user";
        fs::remove_all(project);
        fs::remove_all(user);
        fs::create_directories(user);
        const fs::path game = fs::path(GD_SOURCE_DIR) / "game";
        fs::create_directories(project / "scenes");
        support::CopyProjectFile(game / "project.godot", project / "project.godot");
        fs::copy(game / "scenes" / "ui", project / "scenes" / "ui", fs::copy_options::recursive);
        if (fs::exists(game / "main.tscn")) {
            fs::copy_file(game / "main.tscn", project / "main.tscn");
        }
        fakeengine::Options options;
        options.editor = editor;
        Boot(std::move(options));
    }

    void Boot(fakeengine::Options options) {
        // A quit in an earlier test leaves start-up's state behind; each test starts as at load.
        gd::startup::ResetForTesting();
        gd::gdextension::ResetForTesting();
        gd::threadsafe::ForgetMainThread();
        gd::startup::InstallHandlers();
        gd::linking::Install();
        options.project_dir = project.string();
        options.user_dir = user.string();
        Start(std::move(options));
        ASSERT_TRUE(gd::gdclass::Register<pkg::ui::hud::GoHUD>());
        ASSERT_TRUE(gd::gdclass::Register<pkg::ui::menu::pause::GoMenuPause>());
        ASSERT_TRUE(gd::gdclass::Register<pkg::ui::menu::main::GoMenuMain>());
        ASSERT_TRUE(gd::gdclass::Register<pkg::ui::loading::GoMenuLoading>());
        ASSERT_TRUE(gd::gdclass::Register<pkg::settings::GoSettings>());
        ASSERT_TRUE(gd::gdclass::Register<Probe>());
    }
    // A fresh engine over the project as it is now on disk.
    void Reboot() {
        Stop();
        fakeengine::Options options;
        options.editor = editor;
        Boot(std::move(options));
    }

    // The scene instanced under the root window and readied by one frame.
    Object* Instance(const std::string& path, std::u32string_view name,
                     std::u32string_view rename = {}) {
        const gd::PackedScene scene = gd::classdb::Resource::Load<gd::PackedScene>(path);
        EXPECT_FALSE(scene.is_null()) << path;
        if (scene.is_null()) {
            return nullptr;
        }
        const gd::Node node =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        EXPECT_FALSE(node.is_null()) << path;
        if (!rename.empty()) {
            const gd::String::Unicode text(fakeengine::to_utf8(rename));
            node.set_name(text);
            name = rename;
        }
        gd::Node(session->root())
            .add_child(node, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        session->frame();
        return session->node_at(U"/root/" + std::u32string(name));
    }

    template <typename T>
    static T& Game(Object* object) {
        const auto [instance, class_name] = gd::internal::FindExtensionInstance(object);
        if (instance == nullptr) {
            throw std::runtime_error("no game instance behind the node");
        }
        return *static_cast<T*>(instance);
    }

    // A probe node in `group`, under the root window.
    Probe& AddProbe(std::string_view group, std::u32string_view name) {
        Object* node = Add("HudProbe", name);
        pkg::nodes::AddToGroup(gd::Node(node), std::string(group));
        return Game<Probe>(node);
    }

    // A method of the engine's own description, its result as the engine prints it.
    std::string Read(Object* object, std::string_view class_name, std::string_view method) {
        Settle();
        Variant result = CallEngine(object, class_name, method);
        std::string text = result.type == fakeengine::Nil
                               ? ""
                               : fakeengine::to_utf8(fakeengine::variant_stringify(result, "test"));
        fakeengine::variant_destroy(result, "test");
        return text;
    }
    std::string TextOf(std::u32string_view unique) {
        return Read(session->target(U"%" + std::u32string(unique)), "Label", "get_text");
    }

    // The class of the tree multiplayer's peer, as the engine names it.
    std::string TreePeerClass() {
        Variant multiplayer = CallEngine(session->root(), "Node", "get_multiplayer");
        Object* api = fakeengine::variant_object(multiplayer);
        std::string name;
        if (api != nullptr) {
            Variant peer = CallEngine(api, "MultiplayerAPI", "get_multiplayer_peer");
            Object* held = fakeengine::variant_object(peer);
            name = held != nullptr ? held->cls->name : "";
            fakeengine::variant_destroy(peer, "test");
        }
        fakeengine::variant_destroy(multiplayer, "test");
        return name;
    }

    // Input.mouse_mode as the engine answers it.
    std::int64_t MouseMode() {
        Variant mode = CallEngine(engine().singleton("Input"), "Input", "get_mouse_mode");
        const std::int64_t value = mode.type == fakeengine::Int ? mode.as<std::int64_t>() : -1;
        fakeengine::variant_destroy(mode, "test");
        return value;
    }
    void SetMouseMode(std::int64_t mode) {
        Variant result =
            CallEngine(engine().singleton("Input"), "Input", "set_mouse_mode", {Int(mode)});
        fakeengine::variant_destroy(result, "test");
    }

    // An engine value written in the scene files' value syntax.
    static Variant EngineValue(const std::string& text) {
        fakeengine::TextDocument document;
        std::string error;
        Variant out{};
        if (!fakeengine::parse_text_document("[value]\nvalue = " + text + "\n", "value", document,
                                             error)) {
            ADD_FAILURE() << error;
            return out;
        }
        const fakeengine::TextValue& value = document.sections.back().properties.at(0).value;
        if (!fakeengine::text_to_variant(
                value, out, [](bool, std::string_view, std::string&) { return nullptr; }, error)) {
            ADD_FAILURE() << error;
        }
        return out;
    }
    static Variant Int(std::int64_t value) {
        Variant out{};
        fakeengine::variant_set_integer(out, value);
        return out;
    }
    static Variant Bool(bool value) {
        Variant out{};
        fakeengine::variant_set_boolean(out, value);
        return out;
    }

    // SceneTree.call_group from outside the game, as another node would make it.
    void CallGroup(std::u32string_view group, std::u32string_view method,
                   std::vector<Variant> arguments = {}) {
        std::vector<Variant> all;
        all.push_back(NameOf(group));
        all.push_back(NameOf(method));
        for (Variant& argument : arguments) {
            all.push_back(argument);
        }
        Object* tree = engine().scene->tree();
        Variant result = CallEngine(tree, "SceneTree", "call_group", std::move(all));
        fakeengine::variant_destroy(result, "test");
    }

    static inline fs::path root;
    bool editor = false; // the engine runs as the editor
    fs::path project;
    fs::path user;
};

} // namespace hudtest
