// A generated wrapper called with the library's own values (timed), and, counted rather than
// timed, the engine texts the stand-in makes per wrapper call for a constant text and for text
// built at run time.
#include "classdb/Input/Input.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/gdextension/host.h"
#include "internal/linking/linking.h"
#include "internal/threadsafe/threadcheck.h"
#include "ratio.h"
#include "testing.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace gd::gdextension;

const Int is_action_pressed_hash = gd::internal::HashIn(gd::Input::methods, "is_action_pressed");

struct Fixture {
    fakeengine::testing::Session session;
    gd::Input input;

    Fixture() {
        session.engine().define(
            "Input", "is_action_pressed", is_action_pressed_hash,
            [](fakeengine::MethodCall& call) { call.return_boolean(call.boolean(1)); });
        if (!session.load(&gd_extension_init)) {
            std::fprintf(stderr, "the stand-in refused the library\n");
            std::exit(1);
        }
        gd::threadsafe::RecordMainThread();
        gd::linking::Init(0);
        gd::linking::Init(2);
        input = gd::Input::singleton();
        if (input.is_null()) {
            std::fprintf(stderr, "Input.is_action_pressed is not available\n");
            std::exit(1);
        }
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// A fixed batch of calls per iteration, the same on both sides, keeps the timing loop's own steps
// out of the ratio.
constexpr int kBatch = 100;

// Input.is_action_pressed("jump", true) through the wrapper: the name is a literal.
void BM_WrapperCall(benchmark::State& state) {
    const gd::Input& input = fixture().input;
    for (auto _ : state) {
        for (int call = 0; call < kBatch; ++call) {
            const bool pressed = input.is_action_pressed("jump", true);
            benchmark::DoNotOptimize(pressed);
            if (!pressed) [[unlikely]] {
                state.SkipWithError("wrong answer through the wrapper");
                break;
            }
        }
    }
}
BENCHMARK(BM_WrapperCall);

// Engine texts made per call over `calls` calls, after one call to warm any cache.
template <typename Call>
double TextsPerCall(const Call& call, int calls) {
    Fixture& f = fixture();
    call();
    const std::size_t before = f.session.texts_made();
    for (int index = 0; index < calls; ++index) {
        call();
    }
    return static_cast<double>(f.session.texts_made() - before) / calls;
}

void PrintCounts() {
    const gd::Input& input = fixture().input;
    const std::string built = std::string("ju") + "mp";
    constexpr int kCalls = 1000;
    std::printf("COUNT literal_text_engine_values_per_call %.3f\n",
                TextsPerCall([&] { (void)input.is_action_pressed("jump", true); }, kCalls));
    std::printf("COUNT runtime_text_engine_values_per_call %.3f\n",
                TextsPerCall([&] { (void)input.is_action_pressed(built, true); }, kCalls));
}

} // namespace

int main(int argc, char** argv) {
    PrintCounts();
    return bench::RunWithRatios(argc, argv, {});
}
