// The character model in the stand-in engine: one animation step of a loaded character (tree
// parameters, both aim bones and the pivot) against one bare engine call.
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "core/node3d.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/exports.h"
#include "internal/threadsafe/threadcheck.h"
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

// The game's project with the model's classes registered and the start-up preload done.
fakeengine::testing::Session& Game() {
    static fakeengine::testing::Session session([] {
        fakeengine::Options options;
        options.project_dir = std::string(GD_SOURCE_DIR) + "/game";
        return options;
    }());
    static const bool started = [] {
        if (!session.load(&gd::gdextension::gd_extension_init)) {
            std::fprintf(stderr, "the stand-in refused the library\n");
            std::exit(1);
        }
        gd::threadsafe::RecordMainThread();
        session.initialize();
        session.start();
        if (!gd::gdclass::Register<pkg::tools::vfx::GoVFX>() ||
            !gd::gdclass::Register<pkg::scenes::projectile::GoProjectile>() ||
            !gd::gdclass::Register<pkg::scenes::projectile::GoProjectilePool>() ||
            !gd::gdclass::Register<GoPlayerModel>() ||
            !gd::gdclass::Register<pkg::scenes::players::playerModel::GoPlayerModelAnimTree>()) {
            std::fprintf(stderr, "the model classes did not register\n");
            std::exit(1);
        }
        session.frame();
        return true;
    }();
    (void)started;
    return session;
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

// One step while the aim bones are turned: three tree parameters, two influences, the pivot.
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

// One bare engine call on a node in the tree.
void GlobalPosition(benchmark::State& state) {
    const gd::Node3D node = Model().Models;
    for (auto _ : state) {
        benchmark::DoNotOptimize(node.get_global_position());
    }
}
BENCHMARK(GlobalPosition);

} // namespace

int main(int argc, char** argv) {
    const int status = bench::RunWithRatios(
        argc, argv, {{"model_animate_over_engine_call", "Animate", "GlobalPosition"}});
    // Shut down while the library's own statics still live: the engine's exit resumes the
    // library's main function.
    fakeengine::testing::Session& session = Game();
    session.finish();
    session.deinitialize();
    session.unload();
    return status;
}
