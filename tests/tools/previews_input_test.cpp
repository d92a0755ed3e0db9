// The preview scene's quit key through the engine's shortcut-input stage: the player's quit with
// code 0 in the game, nothing in the editor.
#include "nodes/tree_fixture.h"
#include "pkg/tools/previews/registered.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProject = R"(config_version=5

[input]

menu_pause={
"deadzone": 0.5,
"events": [Object(InputEventKey,"physical_keycode":4194305,"pressed":false)]
}
)";

// A project whose input map has "menu_pause" on Escape, pressed in frame 3 of the script.
class PreviewInput : public TreeFixture {
protected:
    void Begin(bool editor) {
        std::random_device seed;
        project = fs::temp_directory_path() / ("previews_input_" + std::to_string(seed()));
        fs::create_directories(project);
        std::ofstream(project / "project.godot") << kProject;
        std::ofstream(project / "input.txt")
            << "3=Object(InputEventKey,\"physical_keycode\":4194305,\"pressed\":true)\n";
        fakeengine::Options options;
        options.project_dir = project.string();
        options.input_script = (project / "input.txt").string();
        options.editor = editor;
        Start(std::move(options));
        // The preview root binds its game-over menu child, made by class name when missing.
        const auto menu = gd::gdclass::Register<pkg::ui::menu::gameover::GoMenuGameOver>();
        ASSERT_TRUE(menu) << menu.error().message();
        const auto registered = gd::gdclass::Register<pkg::tools::previews::GoTestPreviews>();
        ASSERT_TRUE(registered) << registered.error().message();
    }
    void SetUp() override {}
    void TearDown() override {
        Stop();
        fs::remove_all(project);
    }

    fs::path project;
};

TEST_F(PreviewInput, ThePauseKeyQuitsTheGameWithTheQuitCode) {
    Begin(false);
    Add("GoTestPreviews", U"Previews");
    session->frame();
    // Its grids are missing in this scene: the ready step quit with the error code.
    ASSERT_TRUE(session->quit_requested());
    EXPECT_EQ(session->exit_code(), 1);
    session->frames(3);
    EXPECT_EQ(session->exit_code(), 0);
}

TEST_F(PreviewInput, ThePauseKeyNeverQuitsTheEditor) {
    Begin(true);
    Add("GoTestPreviews", U"Previews");
    session->frames(4);
    EXPECT_FALSE(session->quit_requested());
    // The class answers the virtual in the editor too: it is a tool class.
    const auto& answered = session->registered_class("GoTestPreviews")->virtual_data;
    const auto found = answered.find("_shortcut_input");
    ASSERT_NE(found, answered.end());
    EXPECT_NE(found->second, nullptr);
}

} // namespace
