// The match in the stand-in engine: one physics frame of 200 moving enemies against one of a
// single enemy, and the portal's spawn function against instantiating the same enemy scene.
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "game.h"
#include "internal/classcall.h"
#include "internal/gdclass/gdclass.h"
#include "pkg/api/api.h"
#include "pkg/enemy/enemy.h"
#include "pkg/spawn/portal/portal.h"
#include "ratio.h"
#include "testing.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using pkg::enemy::GoEnemy;

// The game's project with every game class registered, as the shipped library does at load;
// online, so a level waits for the server instead of starting by itself.
fakeengine::testing::Session& Game() {
    fakeengine::testing::Session& session = bench::WholeGameSession();
    pkg::api::SetOnline();
    return session;
}

gd::Node Make(std::string_view path) {
    const gd::PackedScene scene = gd::classdb::Resource::Load<gd::PackedScene>(path);
    return scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
}

void FreeNode(const gd::Node& node) {
    gd::internal::ObjectFree(gd::internal::ReferenceOf(node));
}

// `count` tank enemies under a holder, each on its way to a point the server gave. An enemy that
// reaches its point stands still and sets nothing (it closes a fifteenth of the gap each frame and
// lands exactly after about 260), so the point moves to the other end of the lane well before
// that, as the server's next position would: every timed frame is one of moving enemies.
void EnemiesFrame(benchmark::State& state, int count) {
    constexpr int kFramesPerLeg = 100;
    constexpr float kLaneEnd = 50;
    fakeengine::testing::Session& session = Game();
    const gd::Node holder = Make("res://levels/parts/core.tscn");
    gd::Node(session.root())
        .add_child(holder, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
    std::vector<GoEnemy*> enemies;
    for (int index = 0; index < count; ++index) {
        const gd::Node enemy = Make("res://scenes/enemies/tank.tscn");
        auto [value, matched] = gd::Object::As<GoEnemy*>(enemy);
        if (!matched) {
            state.SkipWithError("the enemy scene is no GoEnemy");
            return;
        }
        value->ID = "E" + std::to_string(index);
        value->InitPos = {static_cast<float>(index), 0, 1};
        value->Coordinates = {static_cast<float>(index), 0, -kLaneEnd};
        holder.add_child(enemy, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        enemies.push_back(value);
    }
    session.frame();
    int frames = 0;
    for (auto _ : state) {
        if (++frames % kFramesPerLeg == 0) {
            for (GoEnemy* enemy : enemies) {
                enemy->Coordinates.Z = -enemy->Coordinates.Z;
            }
        }
        session.frame();
    }
    holder.queue_free();
    session.frame();
}

void BM_EnemiesFrame1(benchmark::State& state) {
    EnemiesFrame(state, 1);
}
void BM_EnemiesFrame200(benchmark::State& state) {
    EnemiesFrame(state, 200);
}

// The portal of level1, whose spawner's seventh scene is the tank.
pkg::spawn::portal::GoPortal* Portal() {
    static pkg::spawn::portal::GoPortal* portal = [] {
        fakeengine::testing::Session& session = Game();
        const gd::Node level = Make("res://levels/level1.tscn");
        gd::Node(session.root())
            .add_child(level, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
        session.frame();
        const gd::Node node = pkg::nodes::ChildAt(level, "Portal");
        return gd::Object::As<pkg::spawn::portal::GoPortal*>(node).first;
    }();
    return portal;
}

void BM_EnemySpawn(benchmark::State& state) {
    pkg::spawn::portal::GoPortal* portal = Portal();
    if (portal == nullptr) {
        state.SkipWithError("no portal in level1");
        return;
    }
    const std::string text = R"({"id":"E1","element-id":6,"coords":{"x":1,"y":0,"z":2}})";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    for (auto _ : state) {
        const gd::Node enemy = portal->SpawnEnemy(bytes);
        FreeNode(enemy);
    }
}

void BM_EnemyInstantiate(benchmark::State& state) {
    (void)Portal();
    const gd::PackedScene scene =
        gd::classdb::Resource::Load<gd::PackedScene>("res://scenes/enemies/tank.tscn");
    for (auto _ : state) {
        const gd::Node enemy =
            scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        FreeNode(enemy);
    }
}

BENCHMARK(BM_EnemiesFrame1);
BENCHMARK(BM_EnemiesFrame200);
BENCHMARK(BM_EnemySpawn);
BENCHMARK(BM_EnemyInstantiate);

} // namespace

int main(int argc, char** argv) {
    const int status = bench::RunWithRatios(
        argc, argv,
        {{"enemies_200_over_1", "BM_EnemiesFrame200", "BM_EnemiesFrame1"},
         {"enemy_spawn_over_instantiate", "BM_EnemySpawn", "BM_EnemyInstantiate"}});
    std::fflush(stdout);
    pkg::api::SetOffline();
    return bench::Finish(bench::WholeGameSession(), status);
}
