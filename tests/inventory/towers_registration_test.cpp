// What registration shows the engine of the five tower-side inventory classes, against a
// committed golden text; the package's registration order of all eleven; and the declared
// children of the screen and the two picture renderers.
#include "internal/linking/linking.h"
#include "nodes/tree_fixture.h"
#include "pkg/inventory/inventory.h"
#include "startup/startup.h"
#include "towers_fixture.h"

#include <cstdlib>
#include <set>
#include <sstream>

namespace inventory_test {
namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string ClassBlocks(const std::string& dump, const std::set<std::string>& classes) {
    std::istringstream lines(dump);
    std::string line;
    std::string out;
    bool keep = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("class ")) {
            const std::string name = line.substr(6, line.find(' ', 6) - 6);
            keep = classes.contains(name);
        }
        if (keep) {
            out += line + "\n";
        }
    }
    return out;
}

using TowerRegistration = TowerSide;

TEST_F(TowerRegistration, MatchesTheGoldenDump) {
    const std::string dump =
        ClassBlocks(session->registration_dump(fakeengine::DumpDetail::full),
                    {"GoInventory", "GoInventoryTowers", "GoInventoryTowersPreviewGenerator",
                     "GoInventoryTower", "GoInventoryTowerPreview"});
    const fs::path path = fs::path(GD_TEST_DATA_DIR) / "golden" / "towers_registration.txt";
    if (const char* update = std::getenv("GD_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << dump;
        GTEST_SKIP() << "golden file rewritten: " << path;
    }
    const std::string golden = ReadText(path);
    ASSERT_FALSE(golden.empty()) << "no golden file at " << path;
    EXPECT_EQ(dump, golden);
}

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

TEST_F(PackageOrder, InitRegistersTheElevenInTheGamesOrder) {
    ASSERT_TRUE(gd::gdclass::Register<pkg::scenes::towers::builder::GoTowerPart>());
    ASSERT_TRUE(gd::gdclass::Register<pkg::scenes::towers::builder::GoTowerBuilder>());
    ASSERT_TRUE(pkg::inventory::Init());
    std::vector<std::string> names = session->registered_classes();
    std::erase_if(names, [](const std::string& name) {
        return name == "GoMainLoop" || name == "GoTowerPart" || name == "GoTowerBuilder";
    });
    EXPECT_EQ(names,
              (std::vector<std::string>{"GoInventory", "GoInventoryTowers", "GoInventoryItems",
                                        "GoInventoryParts", "GoInventoryTowersPreviewGenerator",
                                        "GoInventoryTower", "GoInventoryTowerPreview", "GoItemGrid",
                                        "GoItemGridSlot", "GoPreviewParts", "GoInventoryHistory"}));
}

} // namespace
} // namespace inventory_test
