// The projectile pool in the stand-in engine: a shot that reuses an idle projectile against one
// that makes and sets up a new one, and one projectile's share of a pool step against one engine
// call.
#include "pkg/scenes/projectile/projectile.h"

#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "game.h"
#include "pkg/tools/vfx/registered.h"
#include "ratio.h"

#include <memory>

namespace {

using pkg::scenes::projectile::GoProjectilePool;

constexpr int kInFlight = 64;
constexpr int kShotsPerPool = 256;

// The game's project, with the projectile classes registered and the start-up preload done.
fakeengine::testing::Session& Game() {
    return bench::GameSession<pkg::tools::vfx::GoVFX, pkg::scenes::projectile::GoProjectile,
                              GoProjectilePool>();
}

// A pool from the game's scene under the root window, silent, with the given time limit.
class Pool {
public:
    explicit Pool(float ttl) {
        fakeengine::testing::Session& session = Game();
        const gd::PackedScene scene =
            gd::classdb::Resource::Load<gd::PackedScene>("res://scenes/projectiles/pool.tscn");
        node_ = scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
        value_ = static_cast<GoProjectilePool*>(
            gd::internal::ExtensionInstanceLookup(node_.engine_pointer()).instance);
        value_->DisableSound = true;
        value_->TTL = ttl;
        gd::Node(session.root())
            .add_child(node_, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
    }
    ~Pool() {
        node_.queue_free();
        Game().frame();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    GoProjectilePool& operator*() const noexcept { return *value_; }
    GoProjectilePool* operator->() const noexcept { return value_; }

private:
    gd::Node node_;
    GoProjectilePool* value_ = nullptr;
};

constexpr double kDelta = 1.0 / 60;
const gd::Vector3 kStart{0, 5, 0};
const gd::Vector3 kTarget{0, 5, -1};

// One shot on a pool whose only projectile is idle, and the step that ends its flight at once.
void ShootReusing(benchmark::State& state) {
    Pool pool(1e-6F);
    pool->Shoot(kStart, kTarget);
    pool->PhysicsProcess(kDelta);
    for (auto _ : state) {
        pool->Shoot(kStart, kTarget);
        pool->PhysicsProcess(kDelta);
    }
    if (pool->Size() != 1) {
        state.SkipWithError("the pool grew while reusing");
    }
}
BENCHMARK(ShootReusing);

// One shot on a pool whose projectiles are all busy: a new one is made, added and set up, and
// the same step runs over the one that ends at once.
void ShootMaking(benchmark::State& state) {
    auto pool = std::make_unique<Pool>(1e6F);
    int made = 0;
    for (auto _ : state) {
        (*pool)->Shoot(kStart, kTarget);
        if (++made == kShotsPerPool) {
            state.PauseTiming();
            pool.reset();
            pool = std::make_unique<Pool>(1e6F);
            made = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(ShootMaking);

// One projectile's share of a pool step with 64 in flight.
void StepShare(benchmark::State& state) {
    Pool pool(1e9F);
    for (int shot = 0; shot < kInFlight; ++shot) {
        pool->Shoot({static_cast<float>(shot), 5, 0}, {static_cast<float>(shot), 5, -1});
    }
    int index = 0;
    for (auto _ : state) {
        // Every 64th iteration runs the whole step, so the mean is one projectile's share.
        if (++index == kInFlight) {
            pool->PhysicsProcess(kDelta);
            index = 0;
        }
    }
    if (pool->Size() != kInFlight || !pool->At(0)->Moving()) {
        state.SkipWithError("the projectiles did not stay in flight");
    }
}
BENCHMARK(StepShare);

// One bare engine call on a node in the tree.
void GlobalPosition(benchmark::State& state) {
    Pool pool(1);
    const gd::Node3D node = pool->Pool;
    for (auto _ : state) {
        benchmark::DoNotOptimize(node.get_global_position());
    }
}
BENCHMARK(GlobalPosition);

} // namespace

int main(int argc, char** argv) {
    const int status =
        bench::RunWithRatios(argc, argv,
                             {{"projectile_reuse_over_new", "ShootReusing", "ShootMaking"},
                              {"projectile_step_over_engine_call", "StepShare", "GlobalPosition"}});
    return bench::Finish(Game(), status);
}
