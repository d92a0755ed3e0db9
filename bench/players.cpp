// The local player in the stand-in engine: one animation step of a loaded character (tree
// parameters, both aim bones and the pivot), and one physics frame of the player's own classes in
// a level, idle and while moving and looking round, each against one bare engine call or the
// idle frame; and the engine texts made per frame of that level with the player standing.
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "core/node3d.h"
#include "core/timeline.h"
#include "game.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/exports.h"
#include "internal/threadsafe/threadcheck.h"
#include "pkg/api/api.h"
#include "pkg/pkg.h"
#include "pkg/scenes/players/player/player.h"
#include "pkg/scenes/players/playerModel/playerModel.h"
#include "pkg/scenes/projectile/projectile.h"
#include "pkg/tools/vfx/registered.h"
#include "ratio.h"
#include "testing.h"

#include <cstdio>
#include <cstdlib>

namespace {

using pkg::scenes::players::playerModel::GoPlayerModel;

constexpr double kDelta = 1.0 / 60;
// The stand-in records every tree write; its record is emptied this often, outside the timing.
constexpr int kWritesKept = 4096;

// The game's project with every game class registered and the start-up preload done.
fakeengine::testing::Session& Game() {
    return bench::WholeGameSession();
}

// The game's model scene under the root window with the default character loaded.
GoPlayerModel& Model() {
    static GoPlayerModel* model = [] {
        fakeengine::testing::Session& session = Game();
        const gd::PackedScene scene =
            gd::classdb::Resource::Load<gd::PackedScene>("res://scenes/player/model.tscn");
        const gd::Node node =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        auto* value = static_cast<GoPlayerModel*>(
            gd::internal::ExtensionInstanceLookup(node.engine_pointer()).instance);
        gd::Node(session.root())
            .add_child(node, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        value->SetPlayerModel("tamsel/player_tamsel.tscn");
        session.frame();
        if (value->AnimTree() == nullptr) {
            std::fprintf(stderr, "the default character did not load\n");
            std::exit(1);
        }
        value->CameraRotX = 20;
        return value;
    }();
    return *model;
}

// One step of a character running straight with its aim bones turned: the values the tree,
// the bones and the pivot already hold are not sent again, so only the input is read.
void Animate(benchmark::State& state) {
    GoPlayerModel& model = Model();
    model.Shoot({0, 1, -20});
    int kept = 0;
    for (auto _ : state) {
        model.Animate(kDelta, {1, 0}, 14);
        if (++kept == kWritesKept) {
            state.PauseTiming();
            Game().engine().world->animation_parameters.clear();
            kept = 0;
            state.ResumeTiming();
        }
    }
    if (model.AnimShooting() != 1) {
        state.SkipWithError("the aim bones were not turned");
    }
}
BENCHMARK(Animate);

// One step in which the input and the pitch alternate: three tree parameters and the pivot
// are written each time.
void AnimateTurning(benchmark::State& state) {
    GoPlayerModel& model = Model();
    int kept = 0;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        model.CameraRotX = flip ? 20 : 25;
        model.Animate(kDelta, flip ? gd::Vector2{1, 0} : gd::Vector2{0, 1}, 14);
        if (++kept == kWritesKept) {
            state.PauseTiming();
            Game().engine().world->animation_parameters.clear();
            kept = 0;
            state.ResumeTiming();
        }
    }
    model.CameraRotX = 20;
}
BENCHMARK(AnimateTurning);

// One bare engine call on a node in the tree.
void GlobalPosition(benchmark::State& state) {
    const gd::Node3D node = Model().Models;
    for (auto _ : state) {
        benchmark::DoNotOptimize(node.get_global_position());
    }
}
BENCHMARK(GlobalPosition);

using pkg::scenes::players::player::GoPlayer;

// The game's first level opened offline, its local player at rest on the ground, and the nodes
// of the player's own classes in the order the engine steps them.
struct Level {
    GoPlayer* player = nullptr;
    std::vector<fakeengine::Object*> stepped;
};

Level& TheLevel() {
    static Level level = [] {
        fakeengine::testing::Session& session = Game();
        pkg::api::SetOffline();
        const gd::PackedScene scene =
            gd::classdb::Resource::Load<gd::PackedScene>("res://levels/level1.tscn");
        const gd::Node node =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        gd::Node(session.root())
            .add_child(node, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        session.frames(90);
        Level made;
        fakeengine::Object* root = session.node_at(U"/root/Level1/teapot");
        if (root == nullptr || session.quit_requested()) {
            std::fprintf(stderr, "the level's player did not start\n");
            std::exit(1);
        }
        made.player = static_cast<GoPlayer*>(gd::internal::ExtensionInstanceLookup(root).instance);
        made.stepped.push_back(root);
        for (const char32_t* path : {U"Pawn", U"Pawn/Model", U"Camera"}) {
            fakeengine::Object* node = session.engine().scene->resolve(root, path);
            if (node == nullptr) {
                std::fprintf(stderr, "the player scene has no node at its path\n");
                std::exit(1);
            }
            made.stepped.push_back(node);
        }
        return made;
    }();
    return level;
}

// The physics_process of each of the player's nodes through its pointer call, as the engine's
// virtual call makes it; the stand-in's records are emptied and the frame's deferred calls run
// outside the timing.
void PlayerFrames(benchmark::State& state, bool moving) {
    Level& level = TheLevel();
    fakeengine::testing::Session& session = Game();
    std::vector<std::pair<const fakeengine::ExtensionMethod*, void*>> steps;
    for (fakeengine::Object* node : level.stepped) {
        steps.push_back(
            {session.registered_class(node->instance_class->name)->find_method("physics_process"),
             node->instance});
    }
    pkg::scenes::players::player::GoPlayerCamera& camera = *level.player->Camera;
    session.play(fakeengine::Timeline().action(U"move_forward", moving));
    session.frame();
    const double delta = kDelta;
    const void* arguments[] = {&delta};
    int count = 0;
    for (auto _ : state) {
        if (moving) {
            camera.Turn({0.4F, 0.1F}); // the mouse-look step of one motion event
        }
        for (const auto& [method, instance] : steps) {
            method->ptrcall(method->user_data, instance, arguments, nullptr);
        }
        if (++count % 64 == 0) {
            state.PauseTiming();
            session.frame();
            level.player->Pawn->Respawn(gd::Transform3D{gd::Basis::Identity, {0, 0.01F, 8}});
            session.engine().world->physics_log.clear();
            session.engine().world->animation_parameters.clear();
            state.ResumeTiming();
        }
    }
    if (level.player->Pawn->IsDead() || session.quit_requested()) {
        state.SkipWithError("the player did not play");
    }
}

void PlayerFrameIdle(benchmark::State& state) {
    PlayerFrames(state, false);
}
BENCHMARK(PlayerFrameIdle);

void PlayerFrameMoving(benchmark::State& state) {
    PlayerFrames(state, true);
}
BENCHMARK(PlayerFrameMoving);

// Counted, not timed: the engine String, StringName and NodePath values the stand-in makes in one
// frame of the level with its player standing, over frames stepped once the level has settled.
void PrintSteadyFrameTexts() {
    (void)TheLevel();
    fakeengine::testing::Session& session = Game();
    session.frames(30);
    constexpr int kFrames = 240;
    const std::size_t before = session.texts_made();
    session.frames(kFrames);
    std::printf("COUNT steady_frame_engine_texts %.3f\n",
                static_cast<double>(session.texts_made() - before) / kFrames);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    PrintSteadyFrameTexts();
    const int status = bench::RunWithRatios(
        argc, argv,
        {{"model_animate_over_engine_call", "Animate", "GlobalPosition"},
         {"model_animate_turning_over_engine_call", "AnimateTurning", "GlobalPosition"},
         {"player_frame_over_engine_call", "PlayerFrameIdle", "GlobalPosition"},
         {"player_frame_moving_over_idle", "PlayerFrameMoving", "PlayerFrameIdle"}});
    return bench::Finish(Game(), status);
}
