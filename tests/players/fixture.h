// A stand-in engine running a copy of the game's project with the player classes registered: the
// character scenes, the model and replica scenes, and test characters written from the default
// character with one node changed.
#pragma once

#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "internal/gdclass/gdclass.h"
#include "internal/ring/ring.h"
#include "nodes/tree_fixture.h"
#include "pkg/nodes/nodes.h"
#include "pkg/scenes/players/player/camera.h"
#include "pkg/scenes/players/playerModel/playerModel.h"
#include "pkg/scenes/players/playerNet/playerNet.h"
#include "pkg/scenes/projectile/projectile.h"
#include "pkg/settings/gosettings.h"
#include "pkg/tools/vfx/registered.h"
#include "support/project_file.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace players_test {

using fakeengine::Object;
using pkg::scenes::players::playerModel::GoPlayerModel;
using pkg::scenes::players::playerModel::GoPlayerModelAnimTree;
using pkg::scenes::players::playerNet::GoPlayerNet;

inline const std::string kGame = std::string(GD_SOURCE_DIR) + "/game";
inline const std::string kDefaultCharacter = "tamsel/player_tamsel.tscn";
inline constexpr double kDelta = 1.0 / 60;

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A scene text cut into its sections ("[node name=...]" and the lines under it).
class SceneText {
public:
    explicit SceneText(const std::string& text) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.starts_with("[") || sections_.empty()) {
                sections_.push_back({});
            }
            sections_.back().push_back(line);
        }
    }
    // The node's section header gets another type and loses its property lines, which the new
    // type may not have; its unique flag stays.
    SceneText& Retype(std::string_view node, std::string_view type) {
        std::vector<std::string>& section = Section(node);
        const std::string from = "type=\"";
        const std::size_t start = section[0].find(from) + from.size();
        section[0].replace(start, section[0].find('"', start) - start, type);
        std::erase_if(section, [](const std::string& line) {
            return !line.starts_with("[") && !line.empty() && line != kUnique;
        });
        return *this;
    }
    // The node stays but no longer answers to its scene-unique name.
    SceneText& NotUnique(std::string_view node) {
        std::erase(Section(node), std::string(kUnique));
        return *this;
    }
    // One more property line of the node, as the scene file writes it.
    SceneText& Set(std::string_view node, std::string_view line) {
        Section(node).emplace_back(line);
        return *this;
    }
    SceneText& Rename(std::string_view node, std::string_view name) {
        std::vector<std::string>& section = Section(node);
        section[0].replace(section[0].find(Header(node)), Header(node).size(), Header(name));
        return *this;
    }
    std::string Text() const {
        std::string out;
        for (const auto& section : sections_) {
            for (const std::string& line : section) {
                out += line + "\n";
            }
        }
        return out;
    }

private:
    static constexpr std::string_view kUnique = "unique_name_in_owner = true";
    static std::string Header(std::string_view node) {
        return "[node name=\"" + std::string(node) + "\"";
    }
    std::vector<std::string>& Section(std::string_view node) {
        for (auto& section : sections_) {
            if (section[0].starts_with(Header(node))) {
                return section;
            }
        }
        ADD_FAILURE() << "no node " << node;
        return sections_.front();
    }
    std::vector<std::vector<std::string>> sections_;
};

class Players : public TreeFixture {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        project =
            fs::temp_directory_path() / ("players_test_" + std::to_string(::getpid()) + "_" +
                                         std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(project);
        // Copies, not links: the stand-in refuses a link that leads out of the project.
        fs::create_directories(project / "scenes");
        support::CopyProjectFile(kGame + "/project.godot", project / "project.godot");
        for (const char* folder : {"scenes/projectiles", "scenes/player", "scenes/ui"}) {
            fs::copy(kGame + "/" + folder, project / folder, fs::copy_options::recursive);
        }
        fs::create_directories(project / "assets" / "models");
        fs::copy(kGame + "/assets/models/characters", project / "assets/models/characters",
                 fs::copy_options::recursive);
        fs::create_directories(project / "assets/models/characters/player/test");

        fakeengine::Options options;
        options.project_dir = project.string();
        Start(std::move(options));
        for (const auto& registered :
             {gd::gdclass::Register<pkg::tools::vfx::GoVFX>(),
              gd::gdclass::Register<pkg::scenes::projectile::GoProjectile>(),
              gd::gdclass::Register<pkg::scenes::projectile::GoProjectilePool>(),
              gd::gdclass::Register<GoPlayerNet>(), gd::gdclass::Register<GoPlayerModel>(),
              gd::gdclass::Register<GoPlayerModelAnimTree>(),
              gd::gdclass::Register<pkg::scenes::players::player::GoPlayerCamera>(),
              gd::gdclass::Register<pkg::settings::GoSettings>()}) {
            ASSERT_TRUE(registered) << registered.error().message();
        }
        // The first frame drains the start-up preload of the projectile scene.
        session->frame();
    }
    void TearDown() override {
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(project, ignored);
    }

    // The default character's text, for test characters made from it.
    static SceneText DefaultCharacter() {
        return SceneText(ReadFile(kGame + "/assets/models/characters/player/" + kDefaultCharacter));
    }
    // Writes a test character; its name for SetPlayerModel.
    std::string WriteCharacter(std::string_view name, const SceneText& scene) {
        const std::string character = "test/" + std::string(name) + ".tscn";
        std::ofstream(project / "assets/models/characters/player" / character) << scene.Text();
        return character;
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
        Settle();
        return static_cast<Object*>(root.engine_pointer());
    }
    template <typename T>
    static T& ValueOf(Object* node) {
        auto* value = static_cast<T*>(gd::internal::ExtensionInstanceLookup(node).instance);
        EXPECT_NE(value, nullptr);
        return *value;
    }

    // The model scene under the root window, ready, with no character yet.
    GoPlayerModel& MakeModel() {
        model_node = Instance("res://scenes/player/model.tscn");
        return ValueOf<GoPlayerModel>(model_node);
    }
    // The settings node's answer, as a group call to every model.
    void AnswerCharacter(std::string_view character) {
        pkg::nodes::CallGroup(gd::Node(session->root()), "player_model", "set_player_model",
                              std::string(character));
        Settle();
    }
    // A node of the loaded character, by its path below the character's root.
    // The empty path gives the character's root.
    Object* CharacterNode(std::u32string_view path) {
        Settle();
        Object* models = engine().scene->resolve(model_node, U"Models");
        if (models == nullptr || engine().scene->node(models)->children.empty()) {
            return nullptr;
        }
        Object* root = engine().scene->node(models)->children.back();
        return path.empty() ? root : engine().scene->resolve(root, path);
    }

    // Reads run the calls the library buffered first, as the frame's end would.
    double Real(Object* node, std::u32string_view property) {
        Settle();
        fakeengine::Variant value = GetProperty(node, property);
        const double number = value.as<double>();
        fakeengine::variant_destroy(value, "players test");
        return number;
    }
    gd::Vector3 Vector3Of(Object* node, std::u32string_view property) {
        Settle();
        fakeengine::Variant value = GetProperty(node, property);
        gd::Vector3 out{};
        EXPECT_TRUE(fakeengine::native_from_variant(fakeengine::Vector3, &out, value, "test"));
        fakeengine::variant_destroy(value, "players test");
        return out;
    }

    gd::Vector2 Vector2Of(Object* node, std::u32string_view property) {
        Settle();
        fakeengine::Variant value = GetProperty(node, property);
        gd::Vector2 out{};
        EXPECT_TRUE(fakeengine::native_from_variant(fakeengine::Vector2, &out, value, "test"));
        fakeengine::variant_destroy(value, "players test");
        return out;
    }

    // Every write to an animation-tree parameter named `parameter`, values as the engine prints.
    std::vector<std::string> Writes(std::string_view parameter) const {
        std::vector<std::string> values;
        for (const auto& entry : session->animation_parameters()) {
            if (entry.parameter == parameter) {
                values.push_back(entry.value);
            }
        }
        return values;
    }

    std::size_t AbortedCalls() const {
        std::size_t count = 0;
        for (const fakeengine::LogEntry& entry : session->log()) {
            count += entry.kind == "error" ? 1 : 0;
        }
        return count;
    }

    std::filesystem::path project;
    Object* model_node = nullptr;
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

} // namespace players_test
