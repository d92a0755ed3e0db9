// A stand-in engine over a private copy of parts of the game's project, with game classes
// registered: the session start, scene instancing and value look-ups the game-class tests share.
#pragma once

#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "internal/gdclass/gdclass.h"
#include "nodes/tree_fixture.h"
#include "support/project_file.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace support {

inline const std::string kGameDir = std::string(GD_SOURCE_DIR) + "/game";

// One file or folder the project copy takes, and where it stands in the copy.
struct ProjectPart {
    std::filesystem::path from;
    std::filesystem::path to;
};

// A file or folder of the game's own project, at the same place in the copy.
inline ProjectPart FromGame(std::string_view path) {
    return {std::filesystem::path(kGameDir) / path, path};
}
// A file or folder of the running test folder's own data, at `to` in the copy (its own path when
// empty).
inline ProjectPart FromTestData(std::string_view path, std::string_view to = {}) {
    return {std::filesystem::path(GD_TEST_DATA_DIR) / path, to.empty() ? path : to};
}

class GameWorld : public TreeFixture {
protected:
    // Copies the project file and `parts` into a folder of this process and fixture (copies, not
    // links: the stand-in refuses a link that leads out of the project), starts the engine over
    // it, registers `Classes` in that order and steps the first frame, which drains the start-up
    // preloads.
    template <typename... Classes>
    void StartGame(std::string_view name, const std::vector<ProjectPart>& parts,
                   fakeengine::Options options = {}) {
        namespace fs = std::filesystem;
        // The process id keeps two sanitizer processes started together apart; the fixture's
        // address keeps tests of one process apart.
        project = fs::temp_directory_path() /
                  (std::string(name) + "_" + std::to_string(::getpid()) + "_" +
                   std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(project);
        fs::create_directories(project);
        support::CopyProjectFile(fs::path(kGameDir) / "project.godot", project / "project.godot");
        for (const ProjectPart& part : parts) {
            const fs::path target = project / part.to;
            fs::create_directories(target.parent_path());
            if (fs::is_directory(part.from)) {
                fs::copy(part.from, target, fs::copy_options::recursive);
            } else {
                fs::copy_file(part.from, target);
            }
        }
        options.project_dir = project.string();
        Start(std::move(options));
        if (HasFatalFailure()) {
            return;
        }
        const bool registered = (Registered<Classes>() && ...);
        ASSERT_TRUE(registered);
        session->frame();
    }

    void TearDown() override {
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(project, ignored);
    }

    template <typename T>
    static T& ValueOf(fakeengine::Object* node) {
        auto* value = static_cast<T*>(gd::internal::ExtensionInstanceLookup(node).instance);
        EXPECT_NE(value, nullptr);
        return *value;
    }

    static gd::PackedScene Scene(std::string_view path) {
        return gd::classdb::Resource::Load<gd::PackedScene>(path);
    }

    // The scene's root, added under `parent` (the root window when null); null when the scene
    // does not load.
    fakeengine::Object* Instance(std::string_view path, fakeengine::Object* parent = nullptr) {
        const gd::PackedScene scene = Scene(path);
        EXPECT_FALSE(scene.is_null()) << path;
        if (scene.is_null()) {
            return nullptr;
        }
        const gd::Node root =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        gd::Node(parent != nullptr ? parent : session->root())
            .add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        return static_cast<fakeengine::Object*>(root.engine_pointer());
    }

    // Steps physics frames until the predicate holds, at most `limit`; the frames stepped, or -1.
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

    // The node at `path` from `node`, after the buffered engine calls ran.
    fakeengine::Object* Child(fakeengine::Object* node, std::u32string_view path) {
        Settle();
        return engine().scene->resolve(node, path);
    }

    std::filesystem::path project;

private:
    template <typename Class>
    static bool Registered() {
        const auto registered = gd::gdclass::Register<Class>();
        EXPECT_TRUE(registered) << registered.error().message();
        return static_cast<bool>(registered);
    }
};

// What the node logger writes to standard output while `run` runs.
template <typename Run>
std::string LoggedBy(Run run) {
    ::testing::internal::CaptureStdout();
    run();
    return ::testing::internal::GetCapturedStdout();
}
// What reaches standard error while `run` runs.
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

} // namespace support
