// The game's root registration: every package's classes in the game's order, started by the
// library's own start-up, and a refused registration stopping the rest with a log line. (A test
// binary of its own: linking the root package puts its start-up hook in place at load.)
#include "nodes/tree_fixture.h"
#include "pkg/pkg.h"
#include "pkg/tools/vfx/registered.h"
#include "startup/startup.h"
#include "support/game_order.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using support::kGameOrder;

// The classes the library registered, without the binding's own main loop.
std::vector<std::string> GameClasses(const fakeengine::testing::Session& session) {
    std::vector<std::string> names = session.registered_classes();
    std::erase(names, "GoMainLoop");
    return names;
}

// Starts the stand-in with the root registration as the library's start-up step, as the shipped
// library has it.
class RootRegistration : public TreeFixture {
protected:
    void SetUp() override {
        pkg::Install();
        TreeFixture::SetUp();
    }
};

TEST_F(RootRegistration, StartUpRegistersEveryGameClassInTheGamesOrder) {
    EXPECT_EQ(GameClasses(*session), kGameOrder);
    // A scene naming the health bar gets one the engine can make.
    fakeengine::Object* bar = Add("GoHPBar", U"HPBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->instance_class->name, "GoHPBar");
}

// Without the start-up hook, so the test decides what is registered first.
class RootRefusal : public TreeFixture {
protected:
    void SetUp() override {
        gd::startup::GetHooks().registerGame = nullptr;
        TreeFixture::SetUp();
    }
    void TearDown() override {
        TreeFixture::TearDown();
        pkg::Install();
    }
};

TEST_F(RootRefusal, ARefusedClassStopsTheRestAndIsLogged) {
    ASSERT_TRUE(gd::gdclass::Register<pkg::tools::vfx::GoVFX>());
    testing::internal::CaptureStdout();
    const gd::Result<void> result = pkg::Init();
    const std::string logged = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(result);
    // Everything the game orders before the refused GoVFX is registered, nothing after it.
    std::vector<std::string> expected = {"GoVFX"};
    const auto refused = std::find(kGameOrder.begin(), kGameOrder.end(), "GoVFX");
    ASSERT_NE(refused, kGameOrder.end());
    expected.insert(expected.end(), kGameOrder.begin(), refused);
    EXPECT_EQ(GameClasses(*session), expected);
    EXPECT_NE(logged.find("ERROR"), std::string::npos) << logged;
    EXPECT_NE(logged.find("registering pkg/tools"), std::string::npos) << logged;
    EXPECT_NE(logged.find(result.error().message()), std::string::npos) << logged;
}

} // namespace
