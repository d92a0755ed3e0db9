// The frame loop around the tree: pause and process modes, the input stages, an extension
// class as the main loop, and the host's focus and pause notifications.
#include "fixture.h"

#include <algorithm>

namespace scene_test {
namespace {

using ::testing::ElementsAre;

// Keeps the recorded events that contain the given text, in the order they were recorded. The
// match is on any part of the event: "input" picks up both "Top:_input(...)" and
// "Top:_unhandled_input(...)", while ":_process" with its colon leaves out "Top:_physics_process".
std::vector<std::string> Matching(std::string_view part) {
    std::vector<std::string> kept;
    std::copy_if(Events().begin(), Events().end(), std::back_inserter(kept),
                 [&](const std::string& event) { return event.find(part) != std::string::npos; });
    return kept;
}

class LoopTest : public SceneTest {
protected:
    // Builds the branch but leaves it outside the tree. Each test that uses it adds Top to the
    // root itself, so it can set the probe's flags first and clear the events afterwards.
    void SetUp() override {
        SceneTest::SetUp();
        session.start();
        // Top: Always (Stays), Paused; Top is pausable by inheritance.
        top = Make("Probe", U"Top");
        always = Make("Probe", U"Always");
        stays = Make("Probe", U"Stays");
        paused = Make("Probe", U"Paused");
        Call(always, "add_child", Node(stays));
        Call(top, "add_child", Node(always));
        Call(top, "add_child", Node(paused));
        // Mode 3 keeps Always running whether or not the tree is paused, and Stays, which has no
        // mode of its own, takes it from its parent. Mode 2 below makes Paused run only during a
        // pause.
        Call(always, "set_process_mode", Int(3));
        Call(paused, "set_process_mode", Int(2));
    }
    void TearDown() override {
        // The flags live in a static shared by the tests of this program, so a value left set here
        // would change which virtuals the next test's probes answer for.
        Virtuals() = {};
        SceneTest::TearDown();
    }
    Object *top = nullptr, *always = nullptr, *stays = nullptr, *paused = nullptr;
};

TEST_F(LoopTest, PauseStopsPausableNodesOnly) {
    Call(session.root(), "add_child", Node(top));
    Events().clear();
    session.frame();
    EXPECT_THAT(Matching(":_process"),
                ElementsAre("Top:_process", "Always:_process", "Stays:_process"));
    Call(engine().main_loop, "set_pause", Bool(true));
    EXPECT_TRUE(Call(engine().main_loop, "is_paused").boolean());
    // Without this the three events of the running frame would stand in front of those of the
    // paused one.
    Events().clear();
    session.frame();
    EXPECT_THAT(Matching(":_process"),
                ElementsAre("Always:_process", "Stays:_process", "Paused:_process"));
    // A mode set on the node itself replaces the inherited one, so Stays drops out while its
    // parent goes on.
    Call(stays, "set_process_mode", Int(4)); // disabled
    Events().clear();
    session.frame();
    EXPECT_THAT(Matching(":_process"), ElementsAre("Always:_process", "Paused:_process"));
    Call(top, "queue_free");
}

TEST_F(LoopTest, InputPassesTheStagesUntilHandled) {
    // A probe reports these virtuals as overridden only while their flags are on, so they are set
    // before the branch enters the tree.
    Virtuals().input = true;
    Virtuals().shortcut_input = true;
    Virtuals().unhandled_input = true;
    Call(session.root(), "add_child", Node(top));
    Object* event = Make("InputEventMouseMotion");
    Events().clear();
    scene().input(event);
    // Mouse motion is no shortcut event: the shortcut stage never sees it.
    EXPECT_THAT(Matching("input"), ElementsAre("Stays:_input(InputEventMouseMotion)",
                                               "Always:_input(InputEventMouseMotion)",
                                               "Top:_input(InputEventMouseMotion)",
                                               "Stays:_unhandled_input(InputEventMouseMotion)",
                                               "Always:_unhandled_input(InputEventMouseMotion)",
                                               "Top:_unhandled_input(InputEventMouseMotion)"));
    // Marked handled by Always in the first stage, the event goes no further. Paused runs only
    // while the tree is paused, for input too.
    Virtuals().handle_at = "Always";
    Events().clear();
    scene().input(event);
    EXPECT_THAT(Matching("input"), ElementsAre("Stays:_input(InputEventMouseMotion)",
                                               "Always:_input(InputEventMouseMotion)"));
    // The probe sets this mark through the root viewport from within Always's _input, and it can
    // still be read once the dispatch is over.
    EXPECT_TRUE(Call(session.root(), "is_input_handled").boolean());
    Call(top, "queue_free");
    // Input events are reference counted, so the test gives back its reference where a node would
    // be queued for deletion.
    fakeengine::object_unreference(event, "test");
}

TEST_F(LoopTest, HostFocusAndPauseReachEveryNodeTopDown) {
    Call(session.root(), "add_child", Node(top));
    Object* instance = engine().objects.create(engine().find_class("GodotInstance"));
    Events().clear();
    Call(instance, "focus_in");
    EXPECT_THAT(Matching(":2016"),
                ElementsAre("Top:2016", "Always:2016", "Stays:2016", "Paused:2016"));
    Call(instance, "pause");
    Call(instance, "resume");
    Call(instance, "focus_out");
    // Four events mean one for each node of the branch, Paused included: these notifications pass
    // by the process modes.
    EXPECT_EQ(Matching(":2015").size(), 4u);
    EXPECT_EQ(Matching(":2014").size(), 4u);
    EXPECT_EQ(Matching(":2017").size(), 4u);
    engine().destroy_object(instance, "test");
    Call(top, "queue_free");
}

// The main loop class is given by name, since it exists only once the extension has registered it.
fakeengine::Options ProbeTreeLoop() {
    fakeengine::Options options;
    options.main_loop_type = "ProbeTree";
    return options;
}

class ExtensionLoopTest : public SceneTest {
protected:
    ExtensionLoopTest() : SceneTest(ProbeTreeLoop()) {}
};

TEST_F(ExtensionLoopTest, AnExtensionSceneTreeRunsTheTree) {
    session.start();
    ASSERT_NE(engine().main_loop, nullptr);
    EXPECT_EQ(engine().main_loop->cls->name, "ProbeTree");
    ASSERT_NE(session.root(), nullptr);
    Object* node = Make("Probe", U"Child");
    Call(session.root(), "add_child", Node(node));
    EXPECT_EQ(Call(node, "get_tree").object(), engine().main_loop);
    EXPECT_FALSE(session.frame());
    // quit() does not end anything by itself: the next frame() returns true, and the code 2 is
    // then read from the session.
    Call(Call(node, "get_tree").object(), "quit", Int(2));
    EXPECT_TRUE(session.frame());
    EXPECT_TRUE(session.quit_requested());
    EXPECT_EQ(session.exit_code(), 2);
    // Finishing by hand, ahead of the fixture's teardown, lets the test read the events of the
    // shutdown.
    session.finish();
    // The tree goes before the main loop itself.
    EXPECT_THAT(Matching(":freed"), ElementsAre("Child:freed", "tree:freed"));
}

} // namespace
} // namespace scene_test
