// The placement ghost in the stand-in engine: one physics pass of a settled ghost against one
// that follows a moved aim, sweeping to it and turning onto the floor, alone and in whole frames.
#include "pkg/scenes/towers/place/place.h"

#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "game.h"
#include "pkg/scenes/towers/builder/builder.h"
#include "pkg/scenes/towers/engine.h"
#include "ratio.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using pkg::scenes::towers::place::GoTowerPlace;

constexpr double kDelta = 1.0 / 60;
constexpr int kLogKept = 1024;

// A floor the ghost stands on, 40 by 40 with its top at y = 0.
constexpr const char* kFloorScene = R"([gd_scene load_steps=2 format=3]

[sub_resource type="BoxShape3D" id="BoxShape3D_floor"]
size = Vector3(40, 1, 40)

[node name="World" type="Node3D"]

[node name="Floor" type="StaticBody3D" parent="."]
position = Vector3(0, -0.5, 0)

[node name="Shape" type="CollisionShape3D" parent="Floor"]
shape = SubResource("BoxShape3D_floor")
)";

// The game's tower and part scenes with the floor, in a folder of this process's own; its project
// file names no main scene, as the benchmark builds its own tree.
std::string MakeProject() {
    namespace fs = std::filesystem;
    const fs::path game = fs::path(GD_SOURCE_DIR) / "game";
    const fs::path project =
        fs::temp_directory_path() / ("bench_place_" + std::to_string(::getpid()));
    fs::remove_all(project);
    fs::create_directories(project / "scenes");
    fs::create_directories(project / "assets/models/towers");
    fs::create_directories(project / "world");
    support::CopyProjectFile(game / "project.godot", project / "project.godot");
    for (const char* folder :
         {"scenes/towers", "scenes/projectiles", "assets/models/towers/parts"}) {
        fs::copy(game / folder, project / folder, fs::copy_options::recursive);
    }
    std::ofstream(project / "world/floor.tscn") << kFloorScene;
    return project.string();
}

const std::string& Project() {
    static const std::string project = MakeProject();
    return project;
}

fakeengine::testing::Session& Game() {
    return bench::GameSession<pkg::scenes::towers::builder::GoTowerPart,
                              pkg::scenes::towers::builder::GoTowerBuilder, GoTowerPlace>(
        Project());
}

gd::Node Instance(std::string_view path) {
    fakeengine::testing::Session& session = Game();
    const gd::PackedScene scene = gd::classdb::Resource::Load<gd::PackedScene>(path);
    const gd::Node root = scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
    gd::Node(session.root()).add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
    return root;
}

// The floor and a ghost above it placing a full tower, sized and settled at `kAim`.
class Ghost {
public:
    Ghost()
        : floor_(Instance("res://world/floor.tscn")),
          node_(Instance("res://scenes/towers/place.tscn")) {
        fakeengine::testing::Session& session = Game();
        gd::Node3D(node_.engine_pointer()).set_position(gd::Vector3{0, 1, 0});
        session.frame();
        value_ = static_cast<GoTowerPlace*>(
            gd::internal::ExtensionInstanceLookup(node_.engine_pointer()).instance);
        auto tower = std::make_shared<pkg::tower::Tower>();
        tower->ID = "T1";
        tower->SlotHead = std::make_shared<pkg::items::ItemHead>();
        tower->SlotHead->Model = "heads/head1";
        tower->SlotHolder = std::make_shared<pkg::items::ItemHolder>();
        tower->SlotHolder->Model = "holders/holder1";
        tower->SlotBase = std::make_shared<pkg::items::ItemBase>();
        tower->SlotBase->Model = "bases/base1";
        value_->Enable(std::move(tower));
        value_->SetPositions(0, kAim, {0, 1, 0});
        for (int frame = 0; frame < 60 && !value_->Settled(); ++frame) {
            session.frame();
        }
    }
    ~Ghost() {
        node_.queue_free();
        floor_.queue_free();
        Game().frame();
    }
    Ghost(const Ghost&) = delete;
    Ghost& operator=(const Ghost&) = delete;

    GoTowerPlace* operator->() const noexcept { return value_; }

    static constexpr gd::Vector3 kAim{3, 0, 2};
    static constexpr gd::Vector3 kOtherAim{3.5F, 0, 2};

private:
    gd::Node floor_;
    gd::Node node_;
    GoTowerPlace* value_ = nullptr;
};

// False, with the run marked failed, when the ghost did not settle before the timing.
bool Ready(benchmark::State& state, const Ghost& ghost) {
    if (!ghost->Sized() || !ghost->Settled()) {
        state.SkipWithError("the ghost did not settle");
        return false;
    }
    return true;
}

// The physics calls of the following passes are logged; the log is emptied now and then, off
// the clock, so a long run does not grow it without end.
void TrimLog(benchmark::State& state, int& passes) {
    if (++passes < kLogKept) {
        return;
    }
    state.PauseTiming();
    Game().engine().world->physics_log.clear();
    passes = 0;
    state.ResumeTiming();
}

void SettledPass(benchmark::State& state) {
    Ghost ghost;
    if (!Ready(state, ghost)) {
        return;
    }
    for (auto _ : state) {
        ghost->PhysicsProcess(kDelta);
    }
    if (!ghost->Settled()) {
        state.SkipWithError("the settled ghost moved");
    }
}
BENCHMARK(SettledPass);

// Each pass follows an aim moved by more than the threshold, so it sweeps and orients.
void FollowingPass(benchmark::State& state) {
    Ghost ghost;
    if (!Ready(state, ghost)) {
        return;
    }
    bool other = false;
    int passes = 0;
    for (auto _ : state) {
        other = !other;
        ghost->SetPositions(0, other ? Ghost::kOtherAim : Ghost::kAim, {0, 1, 0});
        ghost->PhysicsProcess(kDelta);
        TrimLog(state, passes);
    }
    if (!ghost->Settled()) {
        state.SkipWithError("the ghost did not follow");
    }
}
BENCHMARK(FollowingPass);

// Whole stand-in frames around the pass: the physics step with the ghost's area and rays, then
// the pass itself. A settled ghost's frame casts no corner rays.
void SettledFrame(benchmark::State& state) {
    Ghost ghost;
    if (!Ready(state, ghost)) {
        return;
    }
    fakeengine::testing::Session& session = Game();
    int passes = 0;
    for (auto _ : state) {
        session.frame();
        TrimLog(state, passes);
    }
    if (!ghost->Settled()) {
        state.SkipWithError("the settled ghost moved");
    }
}
BENCHMARK(SettledFrame);

void FollowingFrame(benchmark::State& state) {
    Ghost ghost;
    if (!Ready(state, ghost)) {
        return;
    }
    fakeengine::testing::Session& session = Game();
    bool other = false;
    int passes = 0;
    for (auto _ : state) {
        other = !other;
        ghost->SetPositions(0, other ? Ghost::kOtherAim : Ghost::kAim, {0, 1, 0});
        session.frame();
        TrimLog(state, passes);
    }
    if (!ghost->Settled()) {
        state.SkipWithError("the ghost did not follow");
    }
}
BENCHMARK(FollowingFrame);

} // namespace

int main(int argc, char** argv) {
    const int status = bench::RunWithRatios(
        argc, argv,
        {{"ghost_settled_over_following", "SettledPass", "FollowingPass"},
         {"ghost_settled_frame_over_following_frame", "SettledFrame", "FollowingFrame"}});
    const int finished = bench::Finish(Game(), status);
    std::error_code ignored;
    std::filesystem::remove_all(Project(), ignored);
    return finished;
}
