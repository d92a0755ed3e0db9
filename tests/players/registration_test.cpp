// What the engine is shown of the player classes: the whole registration of the package against a
// committed golden text, and the names scene files, RPCs and group calls rely on.
#include "nodes/tree_fixture.h"
#include "pkg/scenes/players/player/camera.h"
#include "pkg/scenes/players/player/player.h"
#include "pkg/scenes/players/playerModel/playerModel.h"
#include "pkg/scenes/players/playerNet/playerNet.h"
#include "pkg/scenes/players/players.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Makes sure the player classes are registered before each test, whichever way the fixture below
// it loads the game.
class Registration : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        // A fixture that registers the whole game at load has them already.
        if (session->registered_class("GoPlayer") == nullptr) {
            // GoPlayer stands for the whole package in this check. Calling Init when the classes
            // are already there would be refused as a second registration, so it runs only when
            // the lookup finds nothing.
            const gd::Result<void> registered = pkg::scenes::players::Init();
            ASSERT_TRUE(registered) << registered.error().message();
        }
    }

    // Names come back in the order they were registered, so comparing them with a list checks the
    // order too. The class must be registered: the lookup gives null for an unknown one and the
    // result is dereferenced at once.
    std::vector<std::string> Methods(std::string_view class_name) {
        std::vector<std::string> names;
        for (const auto& method : session->registered_class(class_name)->methods) {
            names.push_back(method.name);
        }
        return names;
    }
    std::vector<std::string> Signals(std::string_view class_name) {
        std::vector<std::string> names;
        for (const auto& signal : session->registered_class(class_name)->signals) {
            names.push_back(signal.name);
        }
        return names;
    }
    std::vector<std::string> Properties(std::string_view class_name) {
        std::vector<std::string> names;
        for (const auto& property : session->registered_class(class_name)->properties) {
            names.push_back(property.name);
        }
        return names;
    }
};

// Serves both as a filter and as the expected order: the golden test compares the registered
// classes with it element by element, so a new player class has to be added at its registration
// position.
const std::vector<std::string> kPlayerClasses = {"GoPlayer",       "GoPlayerPawn",
                                                 "GoPlayerCamera", "GoPlayerNet",
                                                 "GoPlayerModel",  "GoPlayerModelAnimTree"};

// The dump's sections of the package's classes, each from its "class" line to the next one.
std::string PlayerSections(const std::string& dump) {
    std::istringstream lines(dump);
    std::string kept;
    // Starts off, so that anything the dump prints before its first "class" line is left out.
    bool keeping = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("class ")) {
            // The name runs from index 6, just after "class ", to the next space: in "class
            // GoPlayer x" the space is at 14, giving 8 characters. Without a space, find returns
            // npos and substr simply takes the rest of the line.
            const std::string name = line.substr(6, line.find(' ', 6) - 6);
            keeping = std::find(kPlayerClasses.begin(), kPlayerClasses.end(), name) !=
                      kPlayerClasses.end();
        }
        if (keeping) {
            // getline strips the line break, so it is put back; a last line without one gains it
            // too, and the golden text is written in the same form.
            kept += line + "\n";
        }
    }
    return kept;
}

// Binary mode keeps line endings as stored, which matters for the byte-for-byte comparison. A file
// that cannot be opened yields an empty string, which the caller has to check.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(Registration, MatchesTheGoldenDump) {
    std::vector<std::string> classes = session->registered_classes();
    // Drops the classes of other packages but keeps the order of the rest, so the comparison below
    // also checks the order of registration.
    std::erase_if(classes, [](const std::string& name) {
        return std::find(kPlayerClasses.begin(), kPlayerClasses.end(), name) ==
               kPlayerClasses.end();
    });
    EXPECT_EQ(classes, kPlayerClasses) << "registered in the package's order";
    EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
    const std::string dump =
        PlayerSections(session->registration_dump(fakeengine::DumpDetail::full));
    const std::string path = std::string(GD_TEST_DATA_DIR) + "/golden/registration.txt";
    // Only the first character is looked at, so "1" rewrites the file while "0", an empty value or
    // an unset variable leads to the comparison.
    if (const char* update = std::getenv("GD_UPDATE_GOLDEN"); update && *update == '1') {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the skip returns from the test. The run is reported as skipped because nothing
        // was compared.
        std::ofstream(path, std::ios::binary) << dump;
        GTEST_SKIP() << "golden file rewritten: " << path;
    }
    const std::string golden = ReadFile(path);
    // Separates a missing or empty golden file from a real difference, which would otherwise print
    // as the entire dump.
    ASSERT_FALSE(golden.empty()) << "no golden file at " << path;
    EXPECT_EQ(dump, golden);
}

// The names other code and the scene files use, written out here independently of the dump.
TEST_F(Registration, TheEngineNamesAreTheOnesCallersUse) {
    // The lists are compared whole, so a name that is added, dropped, renamed or moved fails here
    // as well as in the golden test.
    EXPECT_EQ(Methods("GoPlayerNet"),
              (std::vector<std::string>{"add_to_group", "call_group", "exit", "items_init",
                                        "physics_process", "rpc_config", "ready", "respawn",
                                        "towers_init", "tree", "viewport"}));
    EXPECT_EQ(Properties("GoPlayerNet"), (std::vector<std::string>{"id", "peer_id", "motion"}));
    EXPECT_EQ(Methods("GoPlayerModel"),
              (std::vector<std::string>{"add_to_group", "animate", "call_group", "exit",
                                        "physics_process", "rpc_config", "ready",
                                        "set_player_model", "shoot", "tree", "viewport"}));
    EXPECT_EQ(Properties("GoPlayerModel"), (std::vector<std::string>{"camera_rot_x"}));
    // This class offers the engine properties only; a method appearing on it would be a change to
    // what callers can use.
    EXPECT_TRUE(Methods("GoPlayerModelAnimTree").empty());
    EXPECT_EQ(Properties("GoPlayerModelAnimTree"),
              (std::vector<std::string>{"last_move_dir", "blend_pos", "in_air", "wasd_pressed",
                                        "jump_pressed"}));
    EXPECT_EQ(Methods("GoPlayerCamera"),
              (std::vector<std::string>{"add_collision_exception", "get_aim_global_position",
                                        "get_ray_collider", "get_ray_collider_normal",
                                        "get_ray_collision_point", "get_ray_is_colliding",
                                        "init_rotation", "input", "physics_process", "set_shoulder",
                                        "set_target", "shortcut_input"}));
    EXPECT_EQ(Properties("GoPlayerCamera"), (std::vector<std::string>{"lerp_speed"}));
    EXPECT_EQ(
        Methods("GoPlayer"),
        (std::vector<std::string>{"add_to_group", "call_group", "exit", "game_over",
                                  "physics_process", "rpc_config", "ready", "tree", "viewport"}));
    EXPECT_EQ(Properties("GoPlayer"), (std::vector<std::string>{"id", "peer_id", "motion"}));
    EXPECT_EQ(
        Methods("GoPlayerPawn"),
        (std::vector<std::string>{"die", "health", "init_rotation", "is_dead", "physics_process",
                                  "ready", "reset_rotation", "respawn", "rotate"}));
    EXPECT_EQ(Properties("GoPlayerPawn"), (std::vector<std::string>{"motion", "lerp_speed"}));
    // signal_place is declared on both the player and its pawn, so renaming one of them leaves the
    // other under the old name.
    EXPECT_EQ(Signals("GoPlayer"),
              (std::vector<std::string>{"signal_resource_to_load", "signal_place"}));
    EXPECT_EQ(Signals("GoPlayerPawn"),
              (std::vector<std::string>{"signal_health", "signal_camera_actual",
                                        "signal_camera_trans", "signal_place"}));
    EXPECT_EQ(Signals("GoPlayerCamera"),
              (std::vector<std::string>{"signal_rotate", "signal_rotate_reset"}));
    // With the three signal lists above, this covers all six classes, so a signal added to any of
    // them is noticed.
    for (const char* name : {"GoPlayerNet", "GoPlayerModel", "GoPlayerModelAnimTree"}) {
        EXPECT_TRUE(session->registered_class(name)->signals.empty()) << name;
    }
}

} // namespace
