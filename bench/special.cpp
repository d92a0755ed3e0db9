// Damage numbers in the stand-in engine: one frame with 200 live numbers against one with 20.
#include "classdb/PackedScene/PackedScene.h"
#include "classdb/Resource/extra.h"
#include "game.h"
#include "pkg/special/godamagenumbers.h"
#include "ratio.h"

#include <vector>

namespace {

using pkg::special::GoDamageNumbers;

// Seconds: far more frames than a run steps, and still small enough for a float to count down.
constexpr float kLifetime = 1e5F;

fakeengine::testing::Session& Game() {
    return bench::GameSession<GoDamageNumbers>();
}

// `count` numbers from the game's scene, shown and rising, with a lifetime no run outlasts;
// freed at the end.
class Numbers {
public:
    explicit Numbers(int count) {
        fakeengine::testing::Session& session = Game();
        const gd::PackedScene scene = gd::classdb::Resource::Load<gd::PackedScene>(
            "res://scenes/special/damage_numbers.tscn");
        for (int index = 0; index < count; ++index) {
            const gd::Node root =
                scene.instantiate(gd::PackedScene::GenEditState::GEN_EDIT_STATE_DISABLED);
            auto* number = static_cast<GoDamageNumbers*>(
                gd::internal::ExtensionInstanceLookup(root.engine_pointer()).instance);
            number->TTL = kLifetime;
            gd::Node(session.root())
                .add_child(root, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
            number->Run(12.5F + static_cast<float>(index), {static_cast<float>(index), 0, 0});
            nodes_.push_back(root);
            numbers_.push_back(number);
        }
        session.frame();
    }
    ~Numbers() {
        for (const gd::Node& node : nodes_) {
            node.queue_free();
        }
        Game().frame();
    }
    Numbers(const Numbers&) = delete;
    Numbers& operator=(const Numbers&) = delete;

    // Every number still counting down, so each frame stepped all of them.
    bool Live() const {
        for (const GoDamageNumbers* number : numbers_) {
            if (!(number->TTL > 0 && number->TTL < kLifetime)) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<gd::Node> nodes_;
    std::vector<GoDamageNumbers*> numbers_;
};

// Out of line so a profiler can count the measured frames alone
// (valgrind --tool=callgrind --toggle-collect='*MeasuredFrame*').
[[gnu::noinline]] void MeasuredFrame(fakeengine::testing::Session& session) {
    session.frame();
}

void Frame(benchmark::State& state, int count) {
    Numbers numbers(count);
    fakeengine::testing::Session& session = Game();
    for (auto _ : state) {
        MeasuredFrame(session);
    }
    if (!numbers.Live()) {
        state.SkipWithError("the numbers did not step");
    }
}
void NumbersFrameOf20(benchmark::State& state) {
    Frame(state, 20);
}
void NumbersFrameOf200(benchmark::State& state) {
    Frame(state, 200);
}
BENCHMARK(NumbersFrameOf20);
BENCHMARK(NumbersFrameOf200);

} // namespace

int main(int argc, char** argv) {
    const int status = bench::RunWithRatios(
        argc, argv, {{"damage_numbers_200_over_20", "NumbersFrameOf200", "NumbersFrameOf20"}});
    return bench::Finish(Game(), status);
}
