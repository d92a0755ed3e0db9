// What registration shows the engine of the inventory, menu and tower-side classes, against
// committed golden texts, and the declared children each binds on ready: made when missing,
// converted with the engine warning when of another class.
#include "fixture.h"
#include "support/class_blocks.h"
#include "towers_fixture.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace inventory_test {
namespace {

using Registration = Inventory;
using Golden = TowerSide;

// Takes one dump of everything registered and cuts it down to the classes each case names, so a
// change to a class outside both lists does not touch the golden files.
TEST_F(Golden, EachGroupOfClassesMatchesItsDump) {
    struct Case {
        std::string_view file;
        std::vector<std::string> classes;
    };
    const Case cases[] = {
        {"registration.txt",
         {"GoInventoryItems", "GoInventoryParts", "GoItemGrid", "GoItemGridSlot", "GoPreviewParts",
          "GoInventoryHistory", "GoMenuGameOver", "GoTableUI", "GoTableLevelUI"}},
        {"towers_registration.txt",
         {"GoInventory", "GoInventoryTowers", "GoInventoryTowersPreviewGenerator",
          "GoInventoryTower", "GoInventoryTowerPreview"}},
    };
    const std::string full = session->registration_dump(fakeengine::DumpDetail::full);
    const char* update = std::getenv("GD_UPDATE_GOLDEN");
    // Looks at the first character alone: "1" turns rewriting on, while "0", an empty value or an
    // unset variable leaves the test comparing.
    const bool rewrite = update != nullptr && *update == '1';
    for (const Case& each : cases) {
        const std::string dump = support::ClassBlocks(full, each.classes);
        const fs::path path = fs::path(GD_TEST_DATA_DIR) / "golden" / each.file;
        if (rewrite) {
            // Binary mode keeps the line ends as dumped, so that a later comparison sees the same
            // bytes.
            std::ofstream(path, std::ios::binary) << dump;
            continue;
        }
        const std::string golden = support::ReadWhole(path);
        // An empty file counts as a missing one and ends the test, whereas a mismatch below still
        // lets the next file be compared.
        ASSERT_FALSE(golden.empty()) << "no golden file at " << path;
        EXPECT_EQ(dump, golden) << each.file;
    }
    if (rewrite) {
        // Skips after the loop, so both files are written first, and a run that compared nothing
        // is not reported as a pass.
        GTEST_SKIP() << "golden files rewritten";
    }
}

// Each row builds an owner outside the tree, gives it a child where the row has one, and then adds
// it under the root, where it binds its declared children.
TEST_F(Registration, DeclaredChildrenAreMadeOrConverted) {
    struct Case {
        std::string_view owner;
        // A child the scene already has, by path and class; empty for none.
        std::u32string_view given_path;
        std::string_view given_class;
        std::u32string_view expected_path;
        std::string_view expected_class;
        bool converted; // the given child was of another class: replaced with a warning
    };
    // A given child is kept when its class is the declared one or derives from it. Control is a
    // base of VBoxContainer and not the reverse, so that row converts, as does a Label where a
    // Button is declared. Where the expected path is longer than the given one, the parent is kept
    // and the rest is made below it.
    const Case cases[] = {
        {"GoItemGrid", U"", "", U"Items", "GridContainer", false},
        {"GoItemGridSlot", U"ColorRect", "ColorRect", U"ColorRect/Button", "Button", false},
        {"GoPreviewParts", U"SubViewportContainer", "SubViewportContainer",
         U"SubViewportContainer/SubViewport/Model", "Node3D", false},
        {"GoInventoryHistory", U"History", "Control", U"History", "VBoxContainer", true},
        {"GoInventoryHistory", U"", "", U"ExitButton", "Button", false},
        {"GoMenuGameOver", U"Menu", "Label", U"Menu", "Label", false}, // a Label is a Control
        {"GoTableLevelUI", U"UI", "Label", U"UI", "Button", true},
    };
    int index = 0;
    for (const Case& each : cases) {
        // One letter for each row, OwnerA to OwnerG. Earlier owners stay in the tree, so distinct
        // names keep the paths in the warnings predictable.
        const std::u32string name = U"Owner" + std::u32string(1, U'A' + index++);
        Object* owner = Loose(each.owner);
        if (!each.given_path.empty()) {
            Object* child = Loose(each.given_class);
            // The child must have its name and place before the owner enters the tree, because
            // binding finds it by name.
            engine().scene->set_name(child, each.given_path);
            engine().scene->add_child(owner, child, false, 0);
        }
        engine().scene->set_name(owner, name);
        // Marks where this row's log begins, so that warnings from earlier rows are not counted.
        const std::size_t before = session->log().size();
        engine().scene->add_child(session->root(), owner, false, 0);
        Settle();
        Object* bound = Child(owner, each.expected_path);
        ASSERT_NE(bound, nullptr) << each.owner;
        EXPECT_EQ(bound->cls->name, each.expected_class) << each.owner;
        std::string warnings;
        const std::vector<fakeengine::LogEntry> log = session->log();
        for (std::size_t at = before; at < log.size(); ++at) {
            if (log[at].kind == "push_warning") { // the warnings the library raises
                warnings += log[at].message.empty() ? log[at].description : log[at].message;
            }
        }
        if (!each.converted) {
            // Rows without a conversion rule out just this word and tolerate other warnings.
            // Converted rows compare the whole joined text, so a second warning would fail them.
            EXPECT_EQ(warnings.find("converting"), std::string::npos) << each.owner << warnings;
        } else {
            // For the fourth row this is "/root/OwnerD/History", converted into VBoxContainer from
            // Control.
            const std::u32string path = U"/root/" + name + U"/" + std::u32string(each.given_path);
            EXPECT_EQ(warnings, "tarnwick DeclarativeChildren[" + std::string(each.owner) +
                                    "]: converting " + fakeengine::to_utf8(path) + " into " +
                                    std::string(each.expected_class) + " (previously " +
                                    std::string(each.given_class) + ")");
        }
    }
    // Runs the seven owners together for two more frames; nothing is checked afterwards beyond
    // getting through them.
    session->frames(2);
}

} // namespace
} // namespace inventory_test
