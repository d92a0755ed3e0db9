// The preloader by frame: one threaded request at a time, a hidden instance of each scene, sleep
// and wake, paths refused from outside, and the built-in scenes being fatal when they fail.
#include "fixture.h"
#include "pkg/controller/loader.h"

#include <regex>
#include <set>

namespace match_test {
namespace {

using pkg::controller::GoLoader;
using pkg::controller::kPreloadScenes;

class Loader : public Match {
protected:
    GoLoader& MakeLoader() {
        node = Add("GoLoader", U"Loader");
        return ValueOf<GoLoader>(node);
    }
    // Frames until the loader is done; every frame asks the engine for one load at most.
    int RunUntilDone(GoLoader& loader) {
        int frames = 0;
        while (!loader.Done() && frames < 200) {
            session->frame();
            ++frames;
            EXPECT_LE(session->threaded_peak(), 1U) << "frame " << frames;
        }
        return frames;
    }
    Object* node = nullptr;
};

TEST_F(Loader, PreloadsTheBuiltInScenesOneAtATimeAsHiddenChildrenThenSleeps) {
    GoLoader& loader = MakeLoader();
    for (const std::string_view path : kPreloadScenes) {
        EXPECT_TRUE(loader.Queued(path)) << path;
    }
    const int frames = RunUntilDone(loader);
    // A request, then its loaded poll, for each scene; one more frame finds nothing waiting.
    EXPECT_EQ(frames, 2 * static_cast<int>(kPreloadScenes.size()) + 1);
    for (const std::string_view path : kPreloadScenes) {
        EXPECT_TRUE(loader.Loaded(path)) << path;
    }
    const std::regex named("([A-Za-z]+)-[A-Z2-7]{26}");
    std::set<std::string> roots;
    std::set<std::string> names;
    for (Object* child : Children(node)) {
        std::smatch parts;
        const std::string name = NameOf(child);
        ASSERT_TRUE(std::regex_match(name, parts, named)) << name;
        roots.insert(parts[1]);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), kPreloadScenes.size());
    EXPECT_EQ(roots, (std::set<std::string>{"ShieldSmall", "ShieldBig", "EnemyExplosionSmall",
                                            "Projectile", "TowerRadius", "ArtyVisual", "BallVisual",
                                            "DroneVisual", "HoverVisual", "ShardVisual",
                                            "SniperVisual", "TankVisual"}));
    EXPECT_FALSE(gd::Node3D(node).is_visible());
    // Done switches physics processing off on the frame after.
    EXPECT_TRUE(PhysicsOn(node));
    session->frame();
    EXPECT_FALSE(PhysicsOn(node));
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Loader, ANewPathWakesItAndAKnownOneDoesNothing) {
    GoLoader& loader = MakeLoader();
    RunUntilDone(loader);
    session->frame();
    ASSERT_FALSE(PhysicsOn(node));
    loader.QueueAdd(std::string(kPreloadScenes[3]));
    EXPECT_TRUE(loader.Done());
    EXPECT_FALSE(PhysicsOn(node));

    const std::string part = "res://assets/models/towers/parts/heads/head1.tscn";
    loader.QueueAdd(part);
    EXPECT_FALSE(loader.Done());
    EXPECT_TRUE(PhysicsOn(node));
    EXPECT_EQ(RunUntilDone(loader), 3);
    EXPECT_TRUE(loader.Loaded(part));
    EXPECT_EQ(Children(node).size(), kPreloadScenes.size() + 1);
}

TEST_F(Loader, PathsFromOutsideThatAreNoAssetScenesAreRefused) {
    GoLoader& loader = MakeLoader();
    const char* refused[] = {"user://level.tscn",
                             "res://assets/ui/picture.png",
                             "res://../outside.tscn",
                             "http://host/level.tscn",
                             "res://",
                             "/etc/level.tscn",
                             "res://levels/controller.tscn",
                             "res://main.tscn",
                             "res://levels/parts/core.tscn",
                             "res://scenes/enemies/tank.tscn",
                             "res://assets/vfx/../../main.tscn",
                             "res://assets/models/picture.png",
                             "res://assets/models/",
                             "res://assets/modelsx/part.tscn",
                             "res://assets/models\\..\\..\\main.tscn"};
    const std::string log = LoggedOver([&] {
        for (const char* path : refused) {
            loader.QueueAdd(path);
        }
        loader.QueueAdd("");
    });
    for (const char* path : refused) {
        EXPECT_FALSE(loader.Queued(path)) << path;
        EXPECT_TRUE(Contains(log, Logged(path))) << log;
    }
    EXPECT_FALSE(loader.Queued(""));
    EXPECT_TRUE(Contains(log, "QueueAdd refused")) << log;
}

TEST_F(Loader, AQueuedSceneThatFailsIsLoggedAndSkipped) {
    GoLoader& loader = MakeLoader();
    RunUntilDone(loader);
    loader.QueueAdd("res://assets/models/missing.tscn");
    std::string log = LoggedOver([&] { RunUntilDone(loader); });
    EXPECT_TRUE(loader.Done());
    EXPECT_TRUE(Contains(log, "ThreadLoadFailed")) << log;
    EXPECT_TRUE(Contains(log, "res://assets/models/missing.tscn")) << log;
    EXPECT_EQ(Children(node).size(), kPreloadScenes.size());
    EXPECT_FALSE(session->quit_requested());
}

TEST_F(Loader, ABuiltInSceneThatFailsEndsTheGame) {
    Stop();
    Begin(
        [](const fs::path& copy) { fs::remove(copy / "assets/models/enemies/tank_visual.tscn"); });
    GoLoader& loader = MakeLoader();
    const std::string log = LoggedOver([&] {
        for (int frame = 0; frame < 40 && !session->quit_requested(); ++frame) {
            session->frame();
        }
    });
    EXPECT_TRUE(session->quit_requested());
    EXPECT_EQ(session->exit_code(), 1);
    EXPECT_TRUE(Contains(log, "ThreadLoadFailed")) << log;
    EXPECT_TRUE(Contains(log, "tank_visual.tscn")) << log;
    EXPECT_FALSE(loader.Loaded("res://assets/models/enemies/tank_visual.tscn"));
}

} // namespace
} // namespace match_test
