// What the engine is shown of the replica, the model and its tree: the whole registration against
// a committed golden text, and the names scene files, RPCs and group calls rely on.
#include "nodes/tree_fixture.h"
#include "pkg/scenes/players/player/camera.h"
#include "pkg/scenes/players/playerModel/playerModel.h"
#include "pkg/scenes/players/playerNet/playerNet.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pkg::scenes::players::player::GoPlayerCamera;
using pkg::scenes::players::playerModel::GoPlayerModel;
using pkg::scenes::players::playerModel::GoPlayerModelAnimTree;
using pkg::scenes::players::playerNet::GoPlayerNet;

class Registration : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        for (const auto& registered :
             {gd::gdclass::Register<GoPlayerCamera>(), gd::gdclass::Register<GoPlayerNet>(),
              gd::gdclass::Register<GoPlayerModel>(),
              gd::gdclass::Register<GoPlayerModelAnimTree>()}) {
            ASSERT_TRUE(registered) << registered.error().message();
        }
    }

    std::vector<std::string> Methods(std::string_view class_name) {
        std::vector<std::string> names;
        for (const auto& method : session->registered_class(class_name)->methods) {
            names.push_back(method.name);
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

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(Registration, MatchesTheGoldenDump) {
    std::vector<std::string> classes = session->registered_classes();
    std::erase(classes, "GoMainLoop"); // the binding's own
    EXPECT_EQ(classes, (std::vector<std::string>{"GoPlayerCamera", "GoPlayerNet", "GoPlayerModel",
                                                 "GoPlayerModelAnimTree"}));
    EXPECT_TRUE(session->failures().empty()) << testing::PrintToString(session->failures());
    const std::string dump = session->registration_dump(fakeengine::DumpDetail::full);
    const std::string path = std::string(GD_TEST_DATA_DIR) + "/golden/registration.txt";
    if (const char* update = std::getenv("GD_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << dump;
        GTEST_SKIP() << "golden file rewritten: " << path;
    }
    const std::string golden = ReadFile(path);
    ASSERT_FALSE(golden.empty()) << "no golden file at " << path;
    EXPECT_EQ(dump, golden);
}

// The names other code and the scene files use, written out here independently of the dump.
TEST_F(Registration, TheEngineNamesAreTheOnesCallersUse) {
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
    std::vector<std::string> signals;
    for (const auto& signal : session->registered_class("GoPlayerCamera")->signals) {
        signals.push_back(signal.name);
    }
    EXPECT_EQ(signals, (std::vector<std::string>{"signal_rotate", "signal_rotate_reset"}));
    for (const char* name : {"GoPlayerNet", "GoPlayerModel", "GoPlayerModelAnimTree"}) {
        EXPECT_TRUE(session->registered_class(name)->signals.empty()) << name;
    }
}

} // namespace
