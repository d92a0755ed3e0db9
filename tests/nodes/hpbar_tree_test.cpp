// The health bar and the button helpers on nodes of the stand-in's tree.
#include "classdb/Label/Label.h"
#include "internal/gdclass/gdclass.h"
#include "pkg/hpbar/gohpbar.h"
#include "pkg/nodes/nodes.h"
#include "pkg/objects/objects.h"
#include "tree_fixture.h"

#include <gtest/gtest.h>

namespace {

using fakeengine::Object;

// A GoHPBar made by the engine under the root window, with the children given first.
class HealthBarTree : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        ASSERT_TRUE(gd::gdclass::Register<pkg::hpbar::GoHPBar>());
        bar = Loose("GoHPBar");
        engine().scene->set_name(bar, U"HPBar");
    }
    // The scene's children: Timer, and Sprite3D with SubViewport and ProgressBar under it.
    void Complete() {
        timer = Add("Timer", U"Timer", bar);
        sprite = Add("Sprite3D", U"Sprite3D", bar);
        progress = Add("ProgressBar", U"ProgressBar", Add("SubViewport", U"SubViewport", sprite));
        gd::Timer(timer).set_wait_time(0.1); // six frames at the stand-in's fixed delta
    }
    // Enters the tree, which sends READY, and gives the game value.
    pkg::hpbar::GoHPBar& Enter() {
        session->frame(); // the root is ready from its first frame
        engine().scene->add_child(session->root(), bar, false, 0);
        void* value = gd::internal::ExtensionInstanceLookup(bar).instance;
        EXPECT_NE(value, nullptr);
        return *static_cast<pkg::hpbar::GoHPBar*>(value);
    }
    bool SpriteShown() { return gd::Sprite3D(sprite).is_visible(); }
    std::vector<std::string> Warnings() {
        std::vector<std::string> out;
        for (const fakeengine::LogEntry& entry : session->log()) {
            if (entry.kind == "push_warning") { // the warnings the library raises
                out.push_back(entry.message.empty() ? entry.description : entry.message);
            }
        }
        return out;
    }

    Object* bar = nullptr;
    Object* timer = nullptr;
    Object* sprite = nullptr;
    Object* progress = nullptr;
};

TEST_F(HealthBarTree, AnUpdateShowsTheSpriteWhileTheTimerRuns) {
    Complete();
    pkg::hpbar::GoHPBar& health = Enter();
    // The scene's own nodes are bound, and Ready hid the sprite.
    EXPECT_EQ(health.Timer.engine_pointer(), timer);
    EXPECT_EQ(health.Sprite3D.engine_pointer(), sprite);
    EXPECT_EQ(health.Sprite3D.SubViewport.ProgressBar.engine_pointer(), progress);
    EXPECT_FALSE(SpriteShown());
    health.Update(50, 200);
    EXPECT_EQ(gd::ProgressBar(progress).get_value(), 25);
    EXPECT_FALSE(SpriteShown()) << "shown by the next physics step, not by the update";
    session->frame();
    EXPECT_TRUE(SpriteShown());
    session->frames(3);
    EXPECT_TRUE(SpriteShown());
    session->frames(4);
    EXPECT_FALSE(SpriteShown());
    // A later update restarts the timer.
    health.Update(10, 200);
    session->frame();
    EXPECT_TRUE(SpriteShown());
    EXPECT_EQ(gd::ProgressBar(progress).get_value(), 5);
    EXPECT_TRUE(Warnings().empty());
}

// Idle bars (sprite hidden, timer stopped) leave the physics frame until an update needs them.
TEST_F(HealthBarTree, AnIdleBarSleepsUntilAnUpdateWakesIt) {
    Complete();
    pkg::hpbar::GoHPBar& health = Enter();
    const auto processing = [this] { return engine().scene->node(bar)->physics_processing; };
    session->frame();
    EXPECT_FALSE(processing());
    health.Update(50, 200);
    session->frame();
    EXPECT_TRUE(SpriteShown()) << "woken a frame late";
    EXPECT_TRUE(processing()) << "asleep while the sprite shows, it would never hide";
    session->frames(7);
    EXPECT_FALSE(SpriteShown());
    EXPECT_FALSE(processing());
}

TEST_F(HealthBarTree, ZeroHealthHidesTheWholeBarAndAZeroMaximumDividesNothing) {
    Complete();
    pkg::hpbar::GoHPBar& health = Enter();
    health.Update(5, 0);
    EXPECT_EQ(gd::ProgressBar(progress).get_value(), 0);
    EXPECT_TRUE(gd::Node3D(bar).is_visible());
    health.Update(0, 0);
    EXPECT_FALSE(gd::Node3D(bar).is_visible());
    // No later update shows it again.
    health.Update(10, 100);
    EXPECT_FALSE(gd::Node3D(bar).is_visible());
}

TEST_F(HealthBarTree, AMissingChildIsMadeAndOneOfAnotherClassReplacedWithAWarning) {
    // No Timer, and a plain Node3D where the sprite belongs, its viewport and bar under it.
    Object* impostor = Add("Node3D", U"Sprite3D", bar);
    progress = Add("ProgressBar", U"ProgressBar", Add("SubViewport", U"SubViewport", impostor));
    pkg::hpbar::GoHPBar& health = Enter();
    EXPECT_EQ(Warnings(), std::vector<std::string>{
                              "tarnwick DeclarativeChildren[GoHPBar]: converting /root/HPBar/"
                              "Sprite3D into Sprite3D (previously Node3D)"});
    EXPECT_EQ(session->tree_dump(bar), "HPBar (GoHPBar)\n"
                                       "  Sprite3D (Sprite3D)\n"
                                       "    SubViewport (SubViewport)\n"
                                       "      ProgressBar (ProgressBar)\n"
                                       "  Timer (Timer)\n");
    sprite = session->node_at(U"/root/HPBar/Sprite3D");
    ASSERT_NE(sprite, impostor);
    EXPECT_EQ(health.Sprite3D.engine_pointer(), sprite);
    EXPECT_EQ(health.Timer.engine_pointer(), session->node_at(U"/root/HPBar/Timer"));
    // The viewport and bar moved over to the new sprite and were bound under it.
    EXPECT_EQ(health.Sprite3D.SubViewport.ProgressBar.engine_pointer(), progress);
    EXPECT_FALSE(SpriteShown());
    // The made timer runs with its own default wait time.
    health.Update(100, 200);
    EXPECT_EQ(gd::ProgressBar(progress).get_value(), 50);
    EXPECT_FALSE(gd::Timer(health.Timer.engine_pointer()).is_stopped());
    session->frame(); // the replaced node goes
    EXPECT_TRUE(SpriteShown());
}

TEST_F(HealthBarTree, AnEmptySceneGetsEveryChildMade) {
    pkg::hpbar::GoHPBar& health = Enter();
    EXPECT_EQ(session->tree_dump(bar), "HPBar (GoHPBar)\n"
                                       "  Timer (Timer)\n"
                                       "  Sprite3D (Sprite3D)\n"
                                       "    SubViewport (SubViewport)\n"
                                       "      ProgressBar (ProgressBar)\n");
    EXPECT_EQ(health.Sprite3D.SubViewport.ProgressBar.engine_pointer(),
              session->node_at(U"/root/HPBar/Sprite3D/SubViewport/ProgressBar"));
    EXPECT_TRUE(Warnings().empty());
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
