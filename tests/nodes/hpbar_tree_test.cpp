// The health bar and the button helpers on nodes of the stand-in's tree.
#include "classdb/Label/Label.h"
#include "pkg/hpbar/hpbar.h"
#include "pkg/nodes/nodes.h"
#include "pkg/objects/objects.h"
#include "tree_fixture.h"

#include <gtest/gtest.h>

namespace {

using fakeengine::Object;

class HealthBarTree : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        bar = Add("Node3D", U"HPBar");
        timer = Add("Timer", U"Timer", bar);
        sprite = Add("Sprite3D", U"Sprite3D", bar);
        progress = Add("ProgressBar", U"ProgressBar", Add("SubViewport", U"SubViewport", sprite));
        // Six frames at the stand-in's fixed delta.
        gd::Timer(timer).set_wait_time(0.1);
        health.Attach(gd::Node3D(bar));
    }
    bool SpriteShown() { return gd::Sprite3D(sprite).is_visible(); }

    Object* bar = nullptr;
    Object* timer = nullptr;
    Object* sprite = nullptr;
    Object* progress = nullptr;
    pkg::hpbar::HealthBar health;
};

TEST_F(HealthBarTree, AnUpdateShowsTheSpriteWhileTheTimerRuns) {
    ASSERT_TRUE(health.Ready());
    EXPECT_FALSE(SpriteShown());
    health.Update(50, 200);
    EXPECT_EQ(gd::ProgressBar(progress).get_value(), 25);
    EXPECT_FALSE(SpriteShown());
    health.PhysicsProcess(0);
    EXPECT_TRUE(SpriteShown());
    session->frames(3);
    health.PhysicsProcess(0);
    EXPECT_TRUE(SpriteShown());
    session->frames(4);
    health.PhysicsProcess(0);
    EXPECT_FALSE(SpriteShown());
    // A later update restarts the timer.
    health.Update(10, 200);
    health.PhysicsProcess(0);
    EXPECT_TRUE(SpriteShown());
    EXPECT_EQ(gd::ProgressBar(progress).get_value(), 5);
}

TEST_F(HealthBarTree, ZeroHealthHidesTheWholeBarAndAZeroMaximumDividesNothing) {
    ASSERT_TRUE(health.Ready());
    health.Update(5, 0);
    EXPECT_EQ(gd::ProgressBar(progress).get_value(), 0);
    EXPECT_TRUE(gd::Node3D(bar).is_visible());
    health.Update(0, 0);
    EXPECT_FALSE(gd::Node3D(bar).is_visible());
}

TEST_F(HealthBarTree, AMissingChildLeavesTheBarUnbound) {
    Free(progress);
    EXPECT_FALSE(health.Ready());
    // Updates on an unbound bar reach nothing.
    health.Update(10, 100);
    health.PhysicsProcess(0);
    EXPECT_TRUE(gd::Timer(timer).is_stopped());
}

class Buttons : public TreeFixture {};

TEST_F(Buttons, FoundByPathAndUniqueNameOtherwiseTheirErrors) {
    Object* ui = Add("Control", U"Menu");
    Object* button = Add("Button", U"ButtonExit", ui);
    Add("Label", U"Title", ui);
    const gd::Node menu(ui);
    const gd::Result<gd::Button> found = pkg::objects::GetButton(menu, "ButtonExit");
    ASSERT_TRUE(found);
    EXPECT_EQ(found.value().engine_pointer(), button);
    const gd::Result<gd::Button> missing = pkg::objects::GetButton(menu, "%Nowhere");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "GetNodeOrNull buttonNode is nil");
    const gd::Result<gd::Button> label = pkg::objects::GetButton(menu, "Title");
    ASSERT_FALSE(label);
    EXPECT_EQ(label.error().message(), "AS Button is not ok");
}

TEST_F(Buttons, PressedRunsEveryConnectedFunctionAndABadPathConnectsNothing) {
    Object* ui = Add("Control", U"Menu");
    Object* button = Add("Button", U"ButtonExit", ui);
    Add("Label", U"Title", ui);
    const gd::Node menu(ui);
    int presses = 0;
    ASSERT_TRUE(pkg::objects::ButtonOnPressed(menu, "ButtonExit", [&presses] { ++presses; }));
    ASSERT_TRUE(pkg::objects::ButtonOnPressed(menu, "ButtonExit", [&presses] { presses += 10; }));
    const gd::Result<void> bad = pkg::objects::ButtonOnPressed(menu, "Title", [] {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "AS Button is not ok");
    Emit(button, "pressed");
    EXPECT_EQ(presses, 11);
    EXPECT_EQ(Connections(ui), 0u);
}

} // namespace
