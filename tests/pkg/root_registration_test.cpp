// The game's root registration: every package's classes in the game's order, started by the
// library's own start-up, and a refused registration stopping the rest with a log line. (A test
// binary of its own: linking the root package puts its start-up hook in place at load.)
#include "nodes/tree_fixture.h"
#include "pkg/pkg.h"
#include "pkg/tools/vfx/registered.h"
#include "startup/startup.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kGameOrder = {
    "GoController",
    "GoControllerUI",
    "GoLoader",
    "GoPlayer",
    "GoPlayerPawn",
    "GoPlayerCamera",
    "GoPlayerNet",
    "GoPlayerModel",
    "GoPlayerModelAnimTree",
    "GoTowerPlace",
    "GoTower",
    "GoTowerPart",
    "GoTowerInfo",
    "GoTowerBuilder",
    "GoCore",
    "GoProjectile",
    "GoProjectilePool",
    "GoTowerTestScene",
    "GoInventory",
    "GoInventoryTowers",
    "GoInventoryItems",
    "GoInventoryParts",
    "GoInventoryTowersPreviewGenerator",
    "GoInventoryTower",
    "GoInventoryTowerPreview",
    "GoItemGrid",
    "GoItemGridSlot",
    "GoPreviewParts",
    "GoInventoryHistory",
    "GoHUD",
    "GoMenuPause",
    "GoMenuMain",
    "GoMenuGameOver",
    "GoMenuLoading",
    "GoMenuAuth",
    "GoTableUI",
    "GoTableLevelUI",
    "GoColorsScene",
    "GoColorType",
    "GoColorCategory",
    "ImportGLB",
    "GoEnv3D",
    "GoTestPreviews",
    "GoVFX",
    "GoPortal",
    "LaneGuide",
    "GoSpawner",
    "GoDamageNumbers",
    "GoLocker",
    "GoShield",
    "GoTable",
    "GoLevel",
    "GoEnemy",
    "GoHPBar",
    "GoSettings",
};

// Every game class in the one order the game registers them; what is built so far registers a
// subsequence of it.
const std::vector<std::string> kFullGameOrder = {
    "GoController",
    "GoControllerUI",
    "GoLoader",
    "GoPlayer",
    "GoPlayerPawn",
    "GoPlayerCamera",
    "GoPlayerNet",
    "GoPlayerModel",
    "GoPlayerModelAnimTree",
    "GoTowerPlace",
    "GoTower",
    "GoTowerPart",
    "GoTowerInfo",
    "GoTowerBuilder",
    "GoCore",
    "GoProjectile",
    "GoProjectilePool",
    "GoTowerTestScene",
    "GoInventory",
    "GoInventoryTowers",
    "GoInventoryItems",
    "GoInventoryParts",
    "GoInventoryTowersPreviewGenerator",
    "GoInventoryTower",
    "GoInventoryTowerPreview",
    "GoItemGrid",
    "GoItemGridSlot",
    "GoPreviewParts",
    "GoInventoryHistory",
    "GoHUD",
    "GoMenuPause",
    "GoMenuMain",
    "GoMenuGameOver",
    "GoMenuLoading",
    "GoMenuAuth",
    "GoTableUI",
    "GoTableLevelUI",
    "GoColorsScene",
    "GoColorType",
    "GoColorCategory",
    "ImportGLB",
    "GoEnv3D",
    "GoTestPreviews",
    "GoVFX",
    "GoPortal",
    "LaneGuide",
    "GoSpawner",
    "GoDamageNumbers",
    "GoLocker",
    "GoShield",
    "GoTable",
    "GoLevel",
    "GoEnemy",
    "GoHPBar",
    "GoSettings",
};

// The first name of `names` that breaks the order of kFullGameOrder (unknown, repeated or out of
// place), or empty when `names` is a subsequence of it.
std::string FirstOutOfOrder(const std::vector<std::string>& names) {
    auto next = kFullGameOrder.begin();
    for (const std::string& name : names) {
        next = std::find(next, kFullGameOrder.end(), name);
        if (next == kFullGameOrder.end()) {
            return name;
        }
        ++next;
    }
    return {};
}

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

TEST(FullGameOrder, AcceptsOnlySubsequencesOfTheFiftyFiveNames) {
    ASSERT_EQ(kFullGameOrder.size(), 55U);
    struct Case {
        std::vector<std::string> names;
        std::string breaking;
    };
    const Case cases[] = {
        {{}, ""},
        {kFullGameOrder, ""},
        {{"GoController", "GoCore", "GoMenuAuth", "GoSettings"}, ""},
        {{"GoCore", "GoController"}, "GoController"},
        {{"GoLevel", "GoLevel"}, "GoLevel"},
        {{"GoPortal", "GoUnknown"}, "GoUnknown"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(FirstOutOfOrder(test.names), test.breaking);
    }
}

TEST_F(RootRegistration, StartUpRegistersASubsequenceOfTheFullGameOrder) {
    const std::vector<std::string> names = GameClasses(*session);
    EXPECT_EQ(FirstOutOfOrder(names), "") << ::testing::PrintToString(names);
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
