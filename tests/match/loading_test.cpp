// The loading screen by frame: the bar follows the load and stops at 98, the slow-load line
// waits for more than a second, the callback or the scene change at the end, the pause action
// back to the main menu, and a failed load that leaves the screen up.
#include "classdb/ProgressBar/ProgressBar.h"
#include "fixture.h"
#include "pkg/ui/loading/loading.h"

#include <chrono>
#include <vector>

namespace match_test {
namespace {

using pkg::ui::loading::GoMenuLoading;
using namespace std::chrono_literals;

class Loading : public Match {
protected:
    GoMenuLoading& MakeScreen() {
        node = Instance("res://levels/ui/loading.tscn");
        GoMenuLoading& screen = ValueOf<GoMenuLoading>(node);
        // Each reading of the clock moves it on by `step`.
        screen.SetClock([this] {
            now += step;
            return now;
        });
        return screen;
    }
    double Bar() { return gd::ProgressBar(Child(node, U"ProgressBar")).get_value(); }

    Object* node = nullptr;
    std::chrono::steady_clock::time_point now{};
    std::chrono::steady_clock::duration step = 100ms;
};

TEST_F(Loading, TheBarFollowsTheLoadAndStopsShortOfFull) {
    GoMenuLoading& screen = MakeScreen();
    EXPECT_FALSE(PhysicsOn(node));
    session->set_threaded_polls(4);
    std::vector<std::string> delivered;
    bool sceneGiven = false;
    screen.ToLoad("res://levels/parts/core.tscn", "core", false,
                  [&](gd::PackedScene scene, std::string name) {
                      sceneGiven = !scene.is_null();
                      delivered.push_back(std::move(name));
                  });
    EXPECT_TRUE(PhysicsOn(node));
    std::vector<double> shown;
    const std::string log = LoggedOver([&] {
        for (int frame = 0; frame < 5; ++frame) {
            session->frame();
            shown.push_back(Bar());
        }
    });
    EXPECT_EQ(shown, (std::vector<double>{0, 25, 50, 75, 98}));
    EXPECT_TRUE(screen.Done());
    EXPECT_EQ(delivered, std::vector<std::string>{"core"});
    EXPECT_TRUE(sceneGiven);
    EXPECT_FALSE(Contains(log, "Time to load to high")) << log;
    session->frame();
    EXPECT_FALSE(PhysicsOn(node));
    EXPECT_EQ(delivered.size(), 1U);
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Loading, OnlyALoadOfMoreThanASecondIsReportedAsSlow) {
    struct Case {
        std::chrono::steady_clock::duration step;
        bool slow;
    };
    for (const Case& test : {Case{1000ms, false}, Case{1001ms, true}}) {
        GoMenuLoading& screen = MakeScreen();
        step = test.step;
        screen.ToLoad("res://levels/parts/core.tscn", "", false, nullptr);
        Settle();
        const std::string log = LoggedOver([&] { session->frame(); });
        EXPECT_TRUE(screen.Done());
        EXPECT_EQ(Contains(log, "Time to load to high"), test.slow) << log;
        EXPECT_EQ(Bar(), 98);
        gd::Node(node).queue_free();
        session->frame();
    }
}

TEST_F(Loading, ChangingToTheLoadedSceneReplacesTheCurrentOne) {
    GoMenuLoading& screen = MakeScreen();
    screen.ToLoad("res://levels/parts/core.tscn", "", true, nullptr);
    session->frames(2);
    ASSERT_NE(session->current_scene(), nullptr);
    EXPECT_EQ(NameOf(session->current_scene()), "Core");
}

TEST_F(Loading, AFailedLoadIsLoggedAndTheScreenStays) {
    GoMenuLoading& screen = MakeScreen();
    screen.ToLoad("res://levels/missing.tscn", "", true, nullptr);
    const std::string log = LoggedOver([&] { session->frames(3); });
    EXPECT_TRUE(screen.Done());
    EXPECT_TRUE(Contains(log, "ThreadLoadFailed")) << log;
    EXPECT_FALSE(session->quit_requested());
    EXPECT_EQ(Child(session->root(), U"Loading"), node);
}

TEST_F(Loading, ThePauseActionGoesBackToTheMainMenuWhileTheLoadGoesOn) {
    Stop();
    // A plain main scene: the menu behind it is not what this test is about.
    Begin(
        [](const fs::path& copy) {
            std::ofstream(copy / "main.tscn")
                << "[gd_scene format=3]\n\n[node name=\"Main\" type=\"Control\"]\n";
        },
        "3=Object(InputEventKey,\"physical_keycode\":4194305,\"pressed\":true)\n"
        "4=Object(InputEventKey,\"physical_keycode\":4194305,\"pressed\":false)\n");
    GoMenuLoading& screen = MakeScreen();
    session->set_threaded_polls(100);
    screen.ToLoad("res://levels/parts/core.tscn", "", true, nullptr);
    session->frames(4);
    EXPECT_TRUE(screen.Done());
    ASSERT_NE(session->current_scene(), nullptr);
    EXPECT_EQ(NameOf(session->current_scene()), "Main");
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Loading, AScreenWithoutItsBarEndsTheGame) {
    Stop();
    Begin([](const fs::path& copy) {
        std::ofstream(copy / "test/bare_loading.tscn")
            << "[gd_scene format=3]\n\n[node name=\"Loading\" type=\"GoMenuLoading\"]\n";
    });
    const std::string log = LoggedOver([&] { Instance("res://test/bare_loading.tscn"); });
    EXPECT_TRUE(Contains(log, "pbNode is nil")) << log;
    EXPECT_TRUE(session->quit_requested());
    EXPECT_EQ(session->exit_code(), 1);
}

} // namespace
} // namespace match_test
