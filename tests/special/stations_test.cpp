// The locker and the table through physics and scripted "use": near and far, toggling, walking
// away (also from an unopened locker), the HUD calls and the mouse modes.
#include "classdb/Input/Input.h"
#include "fixture.h"

namespace special_test {
namespace {

using MouseMode = gd::enums::Input::MouseMode;
using Calls = std::vector<std::string>;

class Stations : public SpecialWorld {
protected:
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
    void WalkTo(gd::Vector3 at) {
        gd::Node3D(walker).set_global_position(std::bit_cast<gd::api::Vector3>(at));
        session->frames(2);
    }
    void PressUse() {
        fakeengine::Timeline timeline;
        // The key mapped to "use": shortcut input takes key events, not actions.
        timeline.after(1).key(U"E", true).after(1).key(U"E", false);
        session->play(std::move(timeline));
        session->frames(3);
    }
    bool Shown(Object* node, std::u32string_view path) {
        return gd::Node3D(Child(node, path)).is_visible();
    }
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
    WalkTo({0, 0, 60});
    EXPECT_FALSE(Shown(locker, U"Hint"));
    EXPECT_EQ(probe->calls, Calls{"hide"});
}

TEST_F(Stations, TableOpensAndClosesWithTheHudAndTheMouse) {
    Object* table = Station("res://scenes/special/table.tscn");
    gd::Input::singleton().set_mouse_mode(MouseMode::MOUSE_MODE_CAPTURED);
    EXPECT_FALSE(TableShown(table));
    PressUse();
    EXPECT_FALSE(TableShown(table)) << "nobody near";
    EXPECT_EQ(probe->calls, Calls{});

    WalkTo({1, 0, 0});
    EXPECT_TRUE(Shown(table, U"Hint"));
    PressUse();
    EXPECT_TRUE(TableShown(table));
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

    WalkTo({0, 0, 60});
    EXPECT_FALSE(TableShown(table));
    EXPECT_FALSE(Shown(table, U"Hint"));
    EXPECT_EQ(probe->calls, (Calls{"hide", "show"}));
    EXPECT_EQ(gd::Input::singleton().get_mouse_mode(), MouseMode::MOUSE_MODE_CAPTURED);
}

TEST_F(Stations, UseReachesOtherHandlersToo) {
    // The stations never mark the key handled: a second station in the same zone sees it too.
    Object* first = Station("res://scenes/special/locker.tscn");
    Object* second = Station("res://scenes/special/locker.tscn");
    ASSERT_NE(first, second);
    WalkTo({1, 0, 0});
    PressUse();
    EXPECT_EQ(probe->calls, (Calls{"switch", "switch"}));
}

} // namespace
} // namespace special_test
