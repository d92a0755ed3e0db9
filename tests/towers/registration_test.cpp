// What the towers and special packages show the engine of the tower classes and the shield: the
// registration against a committed golden text, the order, and the names callers use.
#include "nodes/tree_fixture.h"
#include "pkg/scenes/towers/towers.h"
#include "pkg/special/special.h"
#include "support/class_blocks.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The order counts: it is compared with the order in which the engine saw the classes, so a new
// class goes in at its place in the registration.
const std::vector<std::string> kOurs = {"GoTower", "GoTowerPart", "GoTowerInfo", "GoTowerBuilder",
                                        "GoShield"};

class Registration : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        // The braces run towers before special, which is why GoShield comes last in kOurs. A
        // failed registration stops SetUp with its message.
        for (const auto& registered : {pkg::scenes::towers::Init(), pkg::special::Init()}) {
            ASSERT_TRUE(registered) << registered.error().message();
        }
    }

    // The class must be registered already, since the look-up is dereferenced directly. Names keep
    // their registration order.
    std::vector<std::string> Methods(std::string_view class_name) {
        std::vector<std::string> names;
        for (const auto& method : session->registered_class(class_name)->methods) {
            names.push_back(method.name);
        }
        return names;
    }
};

TEST_F(Registration, MatchesTheGoldenDumpInTheGamesOrder) {
    std::vector<std::string> classes = session->registered_classes();
    // Removing the other classes leaves the order of the rest unchanged, so the comparison catches
    // a missing class, a repeated one and a wrong order.
    std::erase_if(classes, [](const std::string& name) {
        return std::find(kOurs.begin(), kOurs.end(), name) == kOurs.end();
    });
    EXPECT_EQ(classes, kOurs);
    const std::string dump =
        support::ClassBlocks(session->registration_dump(fakeengine::DumpDetail::full), kOurs);
    const std::string path = std::string(GD_TEST_DATA_DIR) + "/golden/registration.txt";
    // With the variable's value starting with 1, the dump replaces the golden file and the test is
    // skipped, so a rewriting run does not count as a match.
    if (const char* update = std::getenv("GD_UPDATE_GOLDEN"); update && *update == '1') {
        // Binary mode keeps line ends as they are in the dump. The temporary stream is closed at
        // the end of the statement, so the file is written before the skip.
        std::ofstream(path, std::ios::binary) << dump;
        GTEST_SKIP() << "golden file rewritten: " << path;
    }
    const std::string golden = support::ReadWhole(path);
    // An empty text stands for a missing file, and stopping here gives the path instead of a long
    // difference.
    ASSERT_FALSE(golden.empty()) << "no golden file at " << path;
    EXPECT_EQ(dump, golden);
}

// The names RPCs, scene files and other classes use, written out here apart from the dump.
TEST_F(Registration, TheEngineNamesAreTheOnesCallersUse) {
    // The lists are compared in order as well as by name: "rpc_config" has to come before "ready",
    // for example, so sorting them would break the match.
    EXPECT_EQ(Methods("GoTower"),
              (std::vector<std::string>{"add_to_group", "attack", "call_group", "exit", "health",
                                        "init", "physics_process", "rpc_config", "ready", "remove",
                                        "sell", "tree", "upgrade", "upgraded", "viewport"}));
    EXPECT_EQ(Methods("GoTowerInfo"),
              (std::vector<std::string>{"add_stat_damage", "add_stat_kill", "add_to_group",
                                        "call_group", "exit", "get_stats", "init",
                                        "physics_process", "rpc_config", "ready", "set_info",
                                        "set_show", "shortcut_input", "tree", "viewport"}));
    EXPECT_EQ(
        Methods("GoTowerBuilder"),
        (std::vector<std::string>{"animate_attack", "animate_idle", "clear", "disable_collisions",
                                  "get_collision_size", "get_shoot_from", "init", "is_init_done",
                                  "is_process", "physics_process"}));
    EXPECT_EQ(Methods("GoShield"),
              (std::vector<std::string>{"hit", "physics_process", "ready", "set_size"}));
    EXPECT_TRUE(Methods("GoTowerPart").empty());

    const fakeengine::ExtensionClass* info = session->registered_class("GoTowerInfo");
    // The size is asserted before the first element is read; on a mismatch the test stops instead
    // of indexing an empty list.
    ASSERT_EQ(info->properties.size(), 1u);
    EXPECT_EQ(info->properties[0].name, "hide_timeout");
    ASSERT_EQ(info->signals.size(), 1u);
    EXPECT_EQ(info->signals[0].name, "signal_radius");
    EXPECT_EQ(info->signals[0].argument_names, (std::vector<std::string>{"arg1"}));
    EXPECT_EQ(info->signals[0].argument_types, (std::vector<std::uint32_t>{1}));
    // Of our five classes only GoTowerInfo has a property and a signal; one added to another class
    // fails here, with the class named.
    for (const std::string_view name : {"GoTower", "GoTowerPart", "GoTowerBuilder", "GoShield"}) {
        EXPECT_TRUE(session->registered_class(name)->properties.empty()) << name;
        EXPECT_TRUE(session->registered_class(name)->signals.empty()) << name;
    }
}

} // namespace
