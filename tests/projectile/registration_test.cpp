// What the scene package's registration shows the engine of the projectile classes: the whole
// registration against a committed golden text, and the names scene files and callers rely on.
#include "nodes/tree_fixture.h"
#include "pkg/pkg.h"
#include "pkg/scenes/projectile/projectile.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Registers just the two projectile classes with the fixture's engine session, then reads back
// what that session recorded. SetUp does the registering before each test body, so both tests
// start from the same state. One test compares a full text dump with a file on disk, the other
// compares lists of names spelled out in the code. The comparisons respect order, so a member
// listed in a different place fails just as a renamed one does.
class Registration : public TreeFixture {
protected:
    void SetUp() override {
        // This override replaces the base SetUp, so the base has to be called explicitly, before
        // anything is registered.
        TreeFixture::SetUp();
        // The two alone, in their package's order: the package also registers other classes.
        const gd::Result<void> registered =
            pkg::RegisterInOrder<pkg::scenes::projectile::GoProjectile,
                                 pkg::scenes::projectile::GoProjectilePool>();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test looks up a
        // class that failed to register.
        ASSERT_TRUE(registered) << registered.error().message();
    }

    // Keeps the session's own order. The class must already be registered, as the lookup is
    // dereferenced at once.
    std::vector<std::string> Methods(std::string_view class_name) {
        std::vector<std::string> names;
        for (const auto& method : session->registered_class(class_name)->methods) {
            names.push_back(method.name);
        }
        return names;
    }
};

std::string ReadFile(const std::string& path) {
    // Binary mode keeps line endings as stored, matching how the dump is written. A file that
    // can't be opened gives an empty string.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(Registration, MatchesTheGoldenDump) {
    std::vector<std::string> classes = session->registered_classes();
    std::erase(classes, "GoMainLoop"); // the binding's own
    EXPECT_EQ(classes, (std::vector<std::string>{"GoProjectile", "GoProjectilePool"}));
    const std::string dump = session->registration_dump(fakeengine::DumpDetail::full);
    const std::string path = std::string(GD_TEST_DATA_DIR) + "/golden/registration.txt";
    // Only a value starting with 1 rewrites the file; unset, empty or 0 goes on to compare. The
    // rewriting run ends as skipped, so it does not pass for a comparison.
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
    EXPECT_EQ(Methods("GoProjectile"),
              (std::vector<std::string>{"add_to_group", "call_group", "exit", "move", "rpc_config",
                                        "setup", "shoot", "tree", "viewport"}));
    EXPECT_EQ(Methods("GoProjectilePool"),
              (std::vector<std::string>{"add_to_group", "call_group", "exit", "physics_process",
                                        "rpc_config", "ready", "set_coll_ex", "shoot", "tree",
                                        "viewport"}));
    const fakeengine::ExtensionClass* pool = session->registered_class("GoProjectilePool");
    std::vector<std::string> properties;
    for (const auto& property : pool->properties) {
        properties.push_back(property.name);
    }
    EXPECT_EQ(properties, (std::vector<std::string>{"move_speed", "TTL", "disable_sound",
                                                    "projectile", "projectile_scale", "impact",
                                                    "impact_scale", "flash", "flash_scale"}));
    EXPECT_TRUE(session->registered_class("GoProjectile")->properties.empty());
    EXPECT_TRUE(session->registered_class("GoProjectile")->signals.empty());
    EXPECT_TRUE(pool->signals.empty());
}

} // namespace
