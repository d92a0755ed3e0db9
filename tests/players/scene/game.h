// A stand-in engine over a copy of the whole game project with every game class registered as at
// load, for the local player's scene in a level and on its own.
#pragma once

#include "core/timeline.h"
#include "internal/gdextension/engine.h"
#include "internal/threadsafe/threadcheck.h"
#include "pkg/api/api.h"
#include "pkg/pkg.h"
#include "pkg/scenes/players/player/player.h"
#include "players/fixture.h"
#include "startup/startup.h"

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

namespace players_test {

using pkg::scenes::players::player::GoPlayer;
using pkg::scenes::players::player::GoPlayerPawn;

class PlayerGame : public TreeFixture {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        pkg::api::SetOffline();
        project =
            fs::temp_directory_path() / ("players_game_" + std::to_string(::getpid()) + "_" +
                                         std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(project);
        // Copies, not links: the stand-in refuses a link that leads out of the project.
        fs::copy(kGame, project, fs::copy_options::recursive);
        // The tests put their scenes in the tree themselves: the main menu stays out.
        support::CopyProjectFile(kGame + "/project.godot", project / "project.godot");
        fs::create_directories(project / "user");
        fakeengine::Options options;
        options.project_dir = project.string();
        options.user_dir = (project / "user").string();
        options.editor = editor;
        // Each test is a fresh load of the library; the whole game registers through the
        // game's own start-up hook, as at load (a second, explicit registration would be
        // refused as registered twice).
        gd::gdextension::ResetForTesting();
        gd::threadsafe::ForgetMainThread();
        pkg::Install();
        Start(std::move(options));
        for (const char* name : {"GoController", "GoPlayer", "GoPlayerPawn", "GoInventory"}) {
            ASSERT_NE(session->registered_class(name), nullptr) << name << " is not registered";
        }
        session->frame();
    }
    void TearDown() override {
        Stop();
        pkg::api::SetOffline();
        std::error_code ignored;
        std::filesystem::remove_all(project, ignored);
    }

    // The scene's root, added under `parent` (the root window when null); `prepare` sees the
    // game value of a game-class root before the node enters the tree, as a spawner does.
    template <typename Root = GoPlayer>
    Object* Instance(std::string_view path, const std::function<void(Root&)>& prepare = {},
                     Object* parent = nullptr) {
        const gd::PackedScene scene = gd::classdb::Resource::Load<gd::PackedScene>(path);
        EXPECT_FALSE(scene.is_null()) << path;
        if (scene.is_null()) {
            return nullptr;
        }
        const gd::Node root =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        auto* node = static_cast<Object*>(root.engine_pointer());
        if (prepare) {
            prepare(ValueOf<Root>(node));
        }
        gd::Node(parent != nullptr ? parent : session->root())
            .add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        Settle();
        return node;
    }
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
    std::string NameOf(Object* node) {
        Settle();
        return fakeengine::to_utf8(engine().scene->node(node)->name);
    }
    // The level's local player, once the level made it.
    Object* LevelPlayer(Object* level) { return Child(level, U"teapot"); }

    std::filesystem::path project;
    // Set before SetUp: the project opens in the editor instead of running.
    bool editor = false;
};

inline constexpr const char* kPlayerScene = "res://scenes/player/player.tscn";
inline constexpr const char* kLevelScene = "res://levels/level1.tscn";

// The node logger's Error lines in a captured output.
inline std::vector<std::string> ErrorLines(const std::string& logged) {
    std::vector<std::string> lines;
    std::istringstream text(logged);
    for (std::string line; std::getline(text, line);) {
        if (line.find("ERROR") != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The game's first level opened from the menu: the level makes the local player and respawns it
// at its marker, where the pawn settles on the ground.
class OfflinePlayer : public PlayerGame {
protected:
    void SetUp() override {
        PlayerGame::SetUp();
        logged = LoggedBy([&] {
            level = Instance<GoPlayer>(kLevelScene);
            session->frames(30); // the pawn lands on the ground
        });
        player = LevelPlayer(level);
        ASSERT_NE(player, nullptr) << session->tree_dump(level);
        game = &ValueOf<GoPlayer>(player);
    }

    std::vector<fakeengine::RpcCall> Calls(std::string_view method, std::size_t from = 0) const {
        std::vector<fakeengine::RpcCall> found;
        const auto& calls = session->rpc_calls();
        for (std::size_t index = from; index < calls.size(); ++index) {
            if (calls[index].method == method) {
                found.push_back(calls[index]);
            }
        }
        return found;
    }
    void Play(fakeengine::Timeline timeline, int frames) {
        session->play(std::move(timeline));
        session->frames(frames);
        Settle();
    }

    Object* level = nullptr;
    Object* player = nullptr;
    GoPlayer* game = nullptr;
    std::string logged;
};

} // namespace players_test
