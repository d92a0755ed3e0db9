// The locker and the table through physics and scripted "use": near and far, toggling, walking
// away (also from an unopened locker), the HUD calls and the mouse modes.
#include "classdb/Input/Input.h"
#include "fixture.h"

namespace special_test {
namespace {

using MouseMode = gd::enums::Input::MouseMode;
using Calls = std::vector<std::string>;

// Moves a body in and out of the stations' zones, presses the "use" key, and checks what follows:
// the hint and the table's panel, the group calls, and the mouse mode. SetUp puts one probe and
// one walker into the world, and each test adds the stations it needs. WalkTo and PressUse run
// frames after acting, because zones and input take effect as the engine steps. The probe's call
// list grows through a test, so the expected lists hold the whole history in order.
class Stations : public SpecialWorld {
protected:
    // A fatal failure in the base SetUp merely returns from it, so it has to be looked for here
    // before the session is used.
    void SetUp() override {
        SpecialWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        probe = &MakeProbe();
        walker = Instance("res://world/walker.tscn");
        session->frame();
    }
    Object* Station(std::string_view path) {
        Object* node = Instance(path);
        session->frame();
        return node;
    }
    // The body is placed, not walked, so it touches nothing on the way; the zone learns of the
    // change in the physics steps of the frames that follow.
    void WalkTo(gd::Vector3 at) {
        gd::Node3D(walker).set_global_position(at);
        session->frames(2);
    }
    void PressUse() {
        // The release belongs to the press: without it a second PressUse would find the key
        // already down.
        fakeengine::Timeline timeline;
        // The key mapped to "use": shortcut input takes key events, not actions.
        timeline.after(1).key(U"E", true).after(1).key(U"E", false);
        session->play(std::move(timeline));
        session->frames(3);
    }
    bool Shown(Object* node, std::u32string_view path) {
        return gd::Node3D(Child(node, path)).is_visible();
    }
    // The panel is a Control, not a Node3D, so Shown cannot be used for it.
    bool TableShown(Object* table) { return gd::Control(Child(table, U"UI")).is_visible(); }

    SpecialProbe* probe = nullptr;
    Object* walker = nullptr;
};

TEST_F(Stations, LockerSwitchesTheInventoryOnlyNearAndClosesItWhenLeft) {
    Object* locker = Station("res://scenes/special/locker.tscn");
    EXPECT_FALSE(Shown(locker, U"Hint"));
    PressUse();
    EXPECT_EQ(probe->calls, Calls{}) << "nobody near";

    WalkTo({1, 0, 0});
    EXPECT_TRUE(Shown(locker, U"Hint"));
    // The locker sends the same "switch" for both presses, leaving it to the inventory to tell
    // opening from closing.
    PressUse();
    PressUse();
    EXPECT_EQ(probe->calls, (Calls{"switch", "switch"})) << "each press toggles";

    WalkTo({50, 0, 0});
    EXPECT_FALSE(Shown(locker, U"Hint"));
    EXPECT_EQ(probe->calls, (Calls{"switch", "switch", "hide"}));
    PressUse();
    EXPECT_EQ(probe->calls.size(), 3u) << "far again";
}

TEST_F(Stations, LeavingAnUnopenedLockerStillHidesTheInventory) {
    Object* locker = Station("res://scenes/special/locker.tscn");
    WalkTo({0, 0, 1});
    // No key was pressed, so the single "hide" comes from leaving the zone alone.
    WalkTo({0, 0, 60});
    EXPECT_FALSE(Shown(locker, U"Hint"));
    EXPECT_EQ(probe->calls, Calls{"hide"});
}

TEST_F(Stations, TableOpensAndClosesWithTheHudAndTheMouse) {
    Object* table = Station("res://scenes/special/table.tscn");
    // Starting from a captured mouse makes both changes visible: opening frees it, closing
    // captures it again.
    gd::Input::singleton().set_mouse_mode(MouseMode::MOUSE_MODE_CAPTURED);
    EXPECT_FALSE(TableShown(table));
    PressUse();
    EXPECT_FALSE(TableShown(table)) << "nobody near";
    EXPECT_EQ(probe->calls, Calls{});

    WalkTo({1, 0, 0});
    EXPECT_TRUE(Shown(table, U"Hint"));
    PressUse();
    EXPECT_TRUE(TableShown(table));
    // The probe is in both groups and records just the method name, so the list does not tell
    // which group was called.
    EXPECT_EQ(probe->calls, Calls{"hide"});
    EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_VISIBLE);

    PressUse();
    EXPECT_FALSE(TableShown(table));
    EXPECT_EQ(probe->calls, (Calls{"hide", "show"}));
    EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_CAPTURED);
}

TEST_F(Stations, WalkingAwayFromTheOpenTableClosesIt) {
    Object* table = Station("res://scenes/special/table.tscn");
    WalkTo({0, 0, 1});
    PressUse();
    ASSERT_TRUE(TableShown(table));
    ASSERT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_VISIBLE);

    // No second press here: leaving the zone has to do the whole closing, with the same "show" and
    // captured mouse as a press.
    WalkTo({0, 0, 60});
    EXPECT_FALSE(TableShown(table));
    EXPECT_FALSE(Shown(table, U"Hint"));
    EXPECT_EQ(probe->calls, (Calls{"hide", "show"}));
    EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_CAPTURED);
}

TEST_F(Stations, WithNobodyInTheGroupsTheStationsStillWork) {
    // The probe leaves: "inventory" and "go_hud" have no members, so the calls reach nobody,
    // and the table still frees and captures the mouse.
    for (std::string_view group : {"inventory", "go_hud"}) {
        // The probe leaves the groups but stays in the tree, so its list can still be read at the
        // end to show that no call arrived.
        gd::Node(Child(session->root(), U"Probe")).remove_from_group(group);
    }
    Settle();
    Object* locker = Station("res://scenes/special/locker.tscn");
    Object* table = Station("res://scenes/special/table.tscn");
    // Set apart so that the walker is beside one station at a time: {1, 0, 0} is one unit from the
    // locker, z 31 is one unit from the table, and z 90 is far from both.
    gd::Node3D(table).set_global_position(gd::Vector3{0, 0, 30});
    gd::Input::singleton().set_mouse_mode(MouseMode::MOUSE_MODE_CAPTURED);
    const std::string logged = LoggedBy([&] {
        WalkTo({1, 0, 0});
        PressUse();
        WalkTo({0, 0, 31});
        PressUse();
        EXPECT_TRUE(TableShown(table));
        EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_VISIBLE);
        WalkTo({0, 0, 90});
        EXPECT_FALSE(TableShown(table));
        EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_CAPTURED);
    });
    EXPECT_FALSE(Shown(locker, U"Hint"));
    EXPECT_EQ(logged, "");
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
    EXPECT_FALSE(session->quit_requested());
    EXPECT_EQ(probe->calls, Calls{}) << "out of the groups";
}

TEST_F(Stations, ChildrenAStationSceneLacksAreMadeByTheBinding) {
    struct Case {
        std::string_view path;
        std::vector<std::pair<std::u32string_view, std::string_view>> children;
    };
    const Case cases[] = {
        {"res://world/bare_locker.tscn", {{U"Area3D", "Area3D"}, {U"Hint", "Sprite3D"}}},
        {"res://world/bare_table.tscn",
         {{U"Area3D", "Area3D"}, {U"Hint", "Sprite3D"}, {U"UI", "GoTableUI"}}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(std::string(entry.path));
        Object* station = Station(entry.path);
        ASSERT_NE(station, nullptr);
        for (const auto& [name, class_name] : entry.children) {
            Object* child = Child(station, name);
            ASSERT_NE(child, nullptr) << class_name;
            // A node of a class registered by the game has its name in instance_class, as
            // GoTableUI does; a plain engine node such as Area3D falls back to cls.
            const std::string_view made = child->instance_class != nullptr
                                              ? std::string_view(child->instance_class->name)
                                              : std::string_view(child->cls->name);
            EXPECT_EQ(made, class_name);
        }
        // A made zone has no shape, so nobody is ever in it: "use" does nothing.
        WalkTo({0, 0, 0});
        PressUse();
        EXPECT_EQ(probe->calls, Calls{});
    }
    EXPECT_FALSE(TableShown(Child(session->root(), U"Table")));
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

TEST_F(Stations, AStationTakenOutOfTheTreeWithSomebodyNearReachesNoGroup) {
    // The zone still reports the body leaving after the station has left the tree (as at the
    // end of a level, when the tree goes down); without a tree the group call would be a use
    // of a dead reference.
    for (const std::string_view path : {std::string_view("res://scenes/special/locker.tscn"),
                                        std::string_view("res://scenes/special/table.tscn")}) {
        SCOPED_TRACE(std::string(path));
        // Both turns of the loop share one probe, so calls from the first must not count in the
        // second.
        probe->calls.clear();
        Object* station = Station(path);
        WalkTo({1, 0, 0});
        ASSERT_TRUE(Shown(station, U"Hint"));
        // Capturing starts before the removal and ends after the frames in which the body's
        // leaving is reported. GoogleTest allows one stderr capture at a time, so each turn must
        // end its own.
        testing::internal::CaptureStderr();
        // Removing a child does not free it, so the station can still be asked for its hint below.
        // Outside the tree it no longer goes down with the root, hence its own queue_free.
        gd::Node(session->root()).remove_child(gd::Node(station));
        gd::Node(walker).queue_free();
        session->frames(2);
        const std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reported.find("invalid reference"), std::string::npos) << reported;
        EXPECT_EQ(probe->calls, Calls{});
        EXPECT_FALSE(Shown(station, U"Hint"));
        gd::Node(station).queue_free();
        // The old walker was freed above, so the member needs a new one before the next turn moves
        // it.
        walker = Instance("res://world/walker.tscn");
        session->frame();
    }
    EXPECT_TRUE(Errors().empty()) << testing::PrintToString(Errors());
}

TEST_F(Stations, UseReachesOtherHandlersToo) {
    // The stations never mark the key handled: a second station in the same zone sees it too.
    Object* first = Station("res://scenes/special/locker.tscn");
    Object* second = Station("res://scenes/special/locker.tscn");
    ASSERT_NE(first, second);
    WalkTo({1, 0, 0});
    PressUse();
    // One press gives two calls, one from each locker; had the first marked the key handled, there
    // would be a single "switch".
    EXPECT_EQ(probe->calls, (Calls{"switch", "switch"}));
}

} // namespace
} // namespace special_test
