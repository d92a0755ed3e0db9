// The inventory package's registration order of all eleven classes and their removal at unload,
// and the declared children of the screen and the two picture renderers.
#include "internal/linking/linking.h"
#include "nodes/tree_fixture.h"
#include "pkg/inventory/inventory.h"
#include "startup/startup.h"
#include "support/game_order.h"
#include "towers_fixture.h"

#include <algorithm>

namespace inventory_test {
namespace {

using TowerRegistration = TowerSide;

TEST_F(TowerRegistration, DeclaredChildrenAreMadeWhenMissing) {
    struct Case {
        std::string_view owner;
        std::u32string_view path;
        std::string_view expected_class;
    };
    const Case cases[] = {
        {"GoInventory", U"UI", "Control"},
        {"GoInventory", U"Towers", "GoInventoryTowers"},
        {"GoInventory", U"Items", "GoInventoryItems"},
        {"GoInventory", U"History", "GoInventoryHistory"},
        {"GoInventoryTower", U"UI", "Control"},
        {"GoInventoryTowerPreview", U"SubViewportContainer/SubViewport/Tower", "GoTowerBuilder"},
        {"GoInventoryTowersPreviewGenerator", U"SubViewportContainer/SubViewport/Tower",
         "GoTowerBuilder"},
    };
    int index = 0;
    testing::internal::CaptureStdout(); // the bare nodes' set-ups log what they miss
    for (const Case& each : cases) {
        Object* owner = Loose(each.owner);
        engine().scene->set_name(owner, U"Owner" + std::u32string(1, U'A' + index++));
        engine().scene->add_child(session->root(), owner, false, 0);
        Settle();
        Object* bound = Child(owner, each.path);
        ASSERT_NE(bound, nullptr) << each.owner;
        EXPECT_EQ(bound->cls->name, each.expected_class) << each.owner;
    }
    (void)testing::internal::GetCapturedStdout();
    session->frames(2);
}

// The package alone, on a fresh load without the game's start-up registration.
class PackageOrder : public TreeFixture {
protected:
    void SetUp() override {
        gd::startup::ResetForTesting();
        gd::linking::Install();
        TreeFixture::SetUp();
    }
};

TEST_F(PackageOrder, InitRegistersTheElevenInTheGamesOrderAndUnloadRemovesThemInReverse) {
    ASSERT_TRUE(gd::gdclass::Register<pkg::scenes::towers::builder::GoTowerPart>());
    ASSERT_TRUE(gd::gdclass::Register<pkg::scenes::towers::builder::GoTowerBuilder>());
    ASSERT_TRUE(pkg::inventory::Init());
    const auto inventoryOnly = [](std::vector<std::string> names) {
        std::erase_if(names, [](const std::string& name) {
            return name == "GoMainLoop" || name == "GoTowerPart" || name == "GoTowerBuilder";
        });
        return names;
    };
    const std::vector<std::string> order =
        support::GameOrderFrom("GoInventory", "GoInventoryHistory");
    ASSERT_EQ(order.size(), 11u);
    EXPECT_EQ(inventoryOnly(session->registered_classes()), order);

    // The clean-ups each registration booked run at unload, newest first.
    session->finish();
    session->deinitialize();
    EXPECT_TRUE(session->registered_classes().empty());
    std::vector<std::string> reversed = order;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(inventoryOnly(engine().unregistered_classes), reversed);
    const std::vector<std::string>& removed = engine().unregistered_classes;
    const auto position = [&removed](std::string_view name) {
        return std::find(removed.begin(), removed.end(), name) - removed.begin();
    };
    // The tower builder classes, registered before the package, go after it.
    EXPECT_GT(position("GoTowerBuilder"), position("GoInventory"));
    EXPECT_GT(position("GoTowerPart"), position("GoTowerBuilder"));
}

} // namespace
} // namespace inventory_test
