// The engine's input stages as a game node sees them: the shortcut stage takes keys (and joypad
// buttons and shortcuts) only, so an action event or mouse motion never reaches it.
#include "core/timeline.h"
#include "nodes/tree_fixture.h"
#include "pkg/tools/previews/registered.h"
#include "pkg/ui/menu/gameover/gomenugameover.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class InputStages : public TreeFixture {
protected:
    void SetUp() override {
        project = fs::temp_directory_path() / ("ui_input_stages_" + std::to_string(::getpid()));
        fs::create_directories(project);
        std::ofstream(project / "project.godot")
            << "config_version=5\n\n[input]\n\nmenu_pause={\n\"deadzone\": 0.5,\n\"events\": "
               "[Object(InputEventKey,\"physical_keycode\":4194305,\"pressed\":false)]\n}\n";
        fakeengine::Options options;
        options.project_dir = project.string();
        Start(std::move(options));
        // The preview root binds its game-over menu child, made by class name when missing.
        const auto menu = gd::gdclass::Register<pkg::ui::menu::gameover::GoMenuGameOver>();
        ASSERT_TRUE(menu) << menu.error().message();
        const auto registered = gd::gdclass::Register<pkg::tools::previews::GoTestPreviews>();
        ASSERT_TRUE(registered) << registered.error().message();
    }
    void TearDown() override {
        Stop();
        fs::remove_all(project);
    }
    fs::path project;
};

// The preview scene quits with 0 when "menu_pause" reaches its shortcut stage; its ready step
// already quit with 1 for the grids this scene lacks.
TEST_F(InputStages, OnlyShortcutEventsReachTheShortcutStage) {
    Add("GoTestPreviews", U"Previews");
    fakeengine::Timeline timeline;
    timeline.at(2).mouse_motion(4, -3).action(U"menu_pause", true).at(3).key(U"Escape", true);
    session->play(std::move(timeline));
    session->frame();
    ASSERT_EQ(session->exit_code(), 1);
    session->frame();
    EXPECT_EQ(session->exit_code(), 1); // neither event is a shortcut event
    EXPECT_TRUE(session->engine().input->pressed(U"menu_pause"));
    session->frame();
    EXPECT_EQ(session->exit_code(), 0);
}

} // namespace
