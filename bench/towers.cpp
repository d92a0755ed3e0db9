// Placed towers in the stand-in engine: one frame of 64 assembled, idle towers against one of 8,
// and decoding an attack of 8 targets against a bare nlohmann parse of the same bytes.
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "core/engine.h"
#include "core/node3d.h"
#include "core/space.h"
#include "game.h"
#include "pkg/hpbar/gohpbar.h"
#include "pkg/scenes/projectile/projectile.h"
#include "pkg/scenes/towers/builder/builder.h"
#include "pkg/scenes/towers/info/info.h"
#include "pkg/scenes/towers/tower/tower.h"
#include "pkg/special/goshield.h"
#include "pkg/tools/vfx/registered.h"
#include "ratio.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using pkg::scenes::towers::tower::GoTower;

// The game's project with the tower classes registered.
fakeengine::testing::Session& Game() {
    return bench::GameSession<
        pkg::tools::vfx::GoVFX, pkg::scenes::projectile::GoProjectile,
        pkg::scenes::projectile::GoProjectilePool, pkg::hpbar::GoHPBar, pkg::special::GoShield,
        GoTower, pkg::scenes::towers::builder::GoTowerPart, pkg::scenes::towers::info::GoTowerInfo,
        pkg::scenes::towers::builder::GoTowerBuilder>();
}

std::shared_ptr<pkg::tower::Tower> FullTower() {
    auto tower = std::make_shared<pkg::tower::Tower>();
    tower->ID = "T1";
    tower->SlotHead = std::make_shared<pkg::items::ItemHead>();
    tower->SlotHead->Model = "heads/head1";
    tower->SlotHead->Range = 7;
    tower->SlotHolder = std::make_shared<pkg::items::ItemHolder>();
    tower->SlotHolder->Model = "holders/holder1";
    tower->SlotBase = std::make_shared<pkg::items::ItemBase>();
    tower->SlotBase->Model = "bases/base1";
    return tower;
}

// `count` towers from the game's scene, assembled and standing, freed at the end.
class Towers {
public:
    explicit Towers(int count) {
        fakeengine::testing::Session& session = Game();
        const gd::PackedScene scene =
            gd::classdb::Resource::Load<gd::PackedScene>("res://scenes/towers/tower.tscn");
        for (int index = 0; index < count; ++index) {
            const gd::Node root =
                scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
            auto* tower = static_cast<GoTower*>(
                gd::internal::ExtensionInstanceLookup(root.engine_pointer()).instance);
            const float along = static_cast<float>(index) * 10 + 5;
            tower->Init(FullTower(), gd::Transform3D{gd::Basis::Identity, {along, 0, 5}}, "P1");
            gd::Node(session.root())
                .add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
            nodes_.push_back(root);
            towers_.push_back(tower);
        }
        for (int frame = 0; frame < 30 && !Standing(); ++frame) {
            session.frame();
        }
        // The first frames after the towers stand still do one-off work: the space measures the
        // finished shapes and the info areas report the bodies they start on. Measured, that
        // work would weigh more in the run over more towers, which repeats fewer frames; the
        // towers count as idle from the first frame the space measures nothing in.
        fakeengine::Space& space = session.engine().world->space();
        for (int frame = 0; frame < 10; ++frame) {
            const std::uint64_t measured = space.measurements();
            session.frame();
            if (space.measurements() == measured) {
                settled_ = true;
                break;
            }
        }
    }
    ~Towers() {
        for (const gd::Node& node : nodes_) {
            node.queue_free();
        }
        Game().frame();
    }
    Towers(const Towers&) = delete;
    Towers& operator=(const Towers&) = delete;

    bool Idle() const { return settled_ && Standing(); }

    bool Standing() const {
        for (const GoTower* tower : towers_) {
            if (!tower->Standing()) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<gd::Node> nodes_;
    std::vector<GoTower*> towers_;
    bool settled_ = false;
};

// Out of line so a profiler can count the measured frames alone
// (valgrind --tool=callgrind --toggle-collect='*MeasuredFrame*').
[[gnu::noinline]] void MeasuredFrame(fakeengine::testing::Session& session) {
    session.frame();
}

void Frame(benchmark::State& state, int count) {
    Towers towers(count);
    if (!towers.Idle()) {
        state.SkipWithError("the towers did not stand still");
        return;
    }
    fakeengine::testing::Session& session = Game();
    for (auto _ : state) {
        MeasuredFrame(session);
    }
}
void FrameOf8(benchmark::State& state) {
    Frame(state, 8);
}
void FrameOf64(benchmark::State& state) {
    Frame(state, 64);
}
BENCHMARK(FrameOf8);
BENCHMARK(FrameOf64);

const std::vector<std::uint8_t>& AttackBytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::string text = R"({"fired":true,"targets":[)";
        for (int index = 0; index < 8; ++index) {
            char target[160];
            std::snprintf(target, sizeof target,
                          R"(%s{"died":%s,"coordinates":{"x":%.3f,"y":%.2f,"z":-%.4f},)"
                          R"("damage-dealt":%.2f})",
                          index == 0 ? "" : ",", index % 3 == 0 ? "true" : "false", index * 1.25,
                          0.5 + index % 3, index * 0.0625 + 0.1, 10.4 + index);
            text += target;
        }
        text += "]}";
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }();
    return bytes;
}

void AttackDecode(benchmark::State& state) {
    const std::vector<std::uint8_t>& bytes = AttackBytes();
    for (auto _ : state) {
        gd::Result<pkg::tower::AttackResult> decoded =
            pkg::scenes::towers::tower::DecodeAttack(bytes);
        if (!decoded || decoded.value().Targets.size() != 8) {
            state.SkipWithError("the attack did not decode");
            return;
        }
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(AttackDecode);

void AttackParse(benchmark::State& state) {
    const std::vector<std::uint8_t>& bytes = AttackBytes();
    for (auto _ : state) {
        nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end());
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(AttackParse);

} // namespace

int main(int argc, char** argv) {
    const int status =
        bench::RunWithRatios(argc, argv,
                             {{"tower_frame_64_over_8", "FrameOf64", "FrameOf8"},
                              {"attack_decode_over_parse", "AttackDecode", "AttackParse"}});
    return bench::Finish(Game(), status);
}
