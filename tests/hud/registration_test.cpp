// What registration shows the engine of the HUD, the two menus and the settings screen, whole,
// against a committed golden text; and the virtuals each answers in the game and in the editor.
// GD_UPDATE_GOLDEN=1 rewrites the golden file instead of comparing.
#include "hud_fixture.h"
#include "support/class_blocks.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace hudtest {
namespace {

class Registration : public HudFixture {};

TEST_F(Registration, TheScreensMatchTheGoldenText) {
    const std::string dump = support::ClassBlocks(session->registration_dump(fakeengine::DumpDetail::full),
                                      {"GoHUD", "GoMenuPause", "GoMenuMain", "GoSettings"});
    const fs::path golden = fs::path(GD_SOURCE_DIR) / "tests/hud/golden/registration.txt";
    if (const char* update = std::getenv("GD_UPDATE_GOLDEN"); update && *update == '1') {
        WriteWhole(golden, dump);
        GTEST_SKIP() << "rewrote " << golden;
    }
    EXPECT_EQ(dump, ReadWhole(golden));
    // update_hp keeps its two capitals together; the HUD's nineteen methods, the pause menu's
    // seven and the main menu's one.
    EXPECT_NE(dump.find("method update_hp("), std::string::npos);
    const auto methods = [&](const std::string& name) {
        const std::string block = support::ClassBlocks(dump, {name});
        std::size_t count = 0;
        for (std::size_t at = block.find("\n  method "); at != std::string::npos;
             at = block.find("\n  method ", at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(methods("GoHUD"), 19u);
    EXPECT_EQ(methods("GoMenuPause"), 7u);
    EXPECT_EQ(methods("GoMenuMain"), 1u);
}

// In the game the HUD's physics step and both shortcut handlers are bound; the main menu's
// Ready runs on the notification alone.
TEST_F(Registration, VirtualsAreBoundInTheGame) {
    Object* hud = Instance("res://scenes/ui/hud.tscn", U"HUD");
    Object* pause = Instance("res://scenes/ui/pause.tscn", U"MenuPause");
    ASSERT_NE(hud, nullptr);
    ASSERT_NE(pause, nullptr);
    session->frame();
    const auto bound = [&](std::string_view name, std::string_view virtual_name) {
        const fakeengine::ExtensionClass* registered = session->registered_class(name);
        if (registered == nullptr) {
            return false;
        }
        for (const auto& [key, data] : registered->virtual_data) {
            if (key == virtual_name) {
                return data != nullptr;
            }
        }
        return false;
    };
    EXPECT_TRUE(bound("GoHUD", "_physics_process"));
    EXPECT_FALSE(bound("GoHUD", "_ready"));
    EXPECT_FALSE(bound("GoMenuPause", "_physics_process"));
    EXPECT_FALSE(bound("GoMenuMain", "_ready"));
}

} // namespace
} // namespace hudtest
