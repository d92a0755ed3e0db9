// The special classes as the engine sees them: parents, methods in order, and the two properties
// of the damage number.
#include "fixture.h"
#include "pkg/scenes/projectile/projectile.h"
#include "pkg/scenes/towers/builder/builder.h"
#include "pkg/scenes/towers/test/testscene.h"
#include "pkg/tools/vfx/registered.h"
#include "support/class_blocks.h"

#include <cstdlib>
#include <fstream>

namespace special_test {
namespace {

using Names = std::vector<std::string>;

// Checks how the special classes are registered, in two ways. Roster starts the usual special
// world and compares parents, method names, property names and signals with lists written here.
// GoldenRoster starts a game of its own, dumps the registration in full and compares the part
// about four classes with a text file, so details such as hashes are covered without being spelled
// out.
class Roster : public SpecialWorld {
protected:
    // Names stay in registration order, so comparing the vectors checks the order too. The class
    // must be registered, since the lookup's result is dereferenced at once; the test asserts that
    // first.
    Names Methods(std::string_view class_name) {
        Names names;
        for (const auto& method : session->registered_class(class_name)->methods) {
            names.push_back(method.name);
        }
        return names;
    }
    Names Properties(std::string_view class_name) {
        Names names;
        for (const auto& property : session->registered_class(class_name)->properties) {
            names.push_back(property.name);
        }
        return names;
    }
};

TEST_F(Roster, ParentsMethodsAndProperties) {
    // Locker and table share this list; the damage number has physics_process and run where they
    // have shortcut_input.
    const Names station = {"add_to_group", "call_group",     "exit", "rpc_config",
                           "ready",        "shortcut_input", "tree", "viewport"};
    struct Case {
        std::string_view name;
        Names methods;
        Names properties;
    };
    const Case cases[] = {
        {"GoDamageNumbers",
         {"add_to_group", "call_group", "exit", "physics_process", "rpc_config", "ready", "run",
          "tree", "viewport"},
         {"ttl", "speed"}},
        {"GoLocker", station, {}},
        {"GoTable", station, {}},
    };
    for (const Case& entry : cases) {
        const auto* registered = session->registered_class(entry.name);
        ASSERT_NE(registered, nullptr) << entry.name;
        EXPECT_EQ(registered->parent, "Node3D") << entry.name;
        Names methods = Methods(entry.name);
        EXPECT_EQ(methods, entry.methods) << entry.name;
        EXPECT_EQ(Properties(entry.name), entry.properties) << entry.name;
        EXPECT_TRUE(registered->signals.empty()) << entry.name;
    }
    // Both properties, ttl and speed, are floats (type 3) with no hint.
    for (const auto& property : session->registered_class("GoDamageNumbers")->properties) {
        EXPECT_EQ(property.type, 3u) << property.name;
        EXPECT_EQ(property.hint, 0u) << property.name;
        EXPECT_EQ(property.hint_string, "") << property.name;
        EXPECT_EQ(property.usage, 6u) << property.name;
    }
}


// The registration of the four classes as the engine receives it in full (hashes, argument
// types, usages), against a committed text; GD_UPDATE_GOLDEN=1 rewrites it.
class GoldenRoster : public support::GameWorld {
protected:
    // Ten classes are registered though four are compared; the projectile scenes are there for the
    // pool, which loads its scene at start-up.
    void SetUp() override {
        StartGame<pkg::tools::vfx::GoVFX, pkg::scenes::projectile::GoProjectile,
                  pkg::scenes::projectile::GoProjectilePool,
                  pkg::scenes::towers::builder::GoTowerPart,
                  pkg::scenes::towers::test::GoTowerTestScene, pkg::ui::table::GoTableUI,
                  pkg::ui::table::GoTableLevelUI, pkg::special::GoDamageNumbers,
                  pkg::special::GoLocker, pkg::special::GoTable>(
            "special_golden", {support::FromGame("scenes/projectiles")});
    }
};

TEST_F(GoldenRoster, TheFourClassesMatchTheirDump) {
    const Names ours = {"GoTowerTestScene", "GoDamageNumbers", "GoLocker", "GoTable"};
    const std::string dump = session->registration_dump(fakeengine::DumpDetail::full);
    const std::string kept = support::ClassBlocks(dump, ours);
    const std::string path = std::string(GD_TEST_DATA_DIR) + "/golden/registration.txt";
    // Just the first character is tested, so an unset, empty or "0" variable goes on to the
    // comparison.
    if (const char* update = std::getenv("GD_UPDATE_GOLDEN"); update && *update == '1') {
        // Binary mode writes the line ends exactly as dumped, and the temporary stream is closed
        // when this statement ends.
        std::ofstream(path, std::ios::binary) << kept;
        GTEST_SKIP() << "golden file rewritten: " << path;
    }
    const std::string golden = support::ReadWhole(path);
    // A missing file stops here with its path instead of failing on a long text difference.
    ASSERT_FALSE(golden.empty()) << "no golden file at " << path;
    EXPECT_EQ(kept, golden);
}

} // namespace
} // namespace special_test
