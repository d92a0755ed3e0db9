// A generated wrapper called with the library's own values against the same engine call made with
// raw layouts through the engine's pointer call; and, counted rather than timed, the engine texts
// the stand-in makes per wrapper call for a constant text and for text built at run time. Also a
// wrapper call with an object argument, which is checked as the receiver is, against the raw one;
// and the same call through the library's fixed-result pointer-call adapter, which packs the
// arguments into a frame its shape describes.
#include "input_session.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/shape.h"
#include "ratio.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

using namespace gd::gdextension;

// A fixed batch of calls per iteration, the same on both sides, keeps the timing loop's own steps
// out of the ratio.
constexpr int kBatch = 100;

// Input.is_action_pressed("jump", true) through the wrapper: the name is a literal.
void BM_WrapperCall(benchmark::State& state) {
    const gd::Input& input = bench::Input().input;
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

// The same call as a hand-written caller makes it: the name made beforehand, the arguments laid
// out as the pointer call takes them (the StringName, a one-byte bool) and the bind called
// through the engine's pointer-call function.
void BM_RawCall(benchmark::State& state) {
    const bench::InputSession& input = bench::Input();
    for (auto _ : state) {
        for (int call = 0; call < kBatch; ++call) {
            // The engine's own name, by its address: a bitwise copy elsewhere is no StringName
            // the engine made.
            Bool exact = 1;
            const ConstTypePtr pointers[3] = {&input.action, &exact, nullptr};
            Bool result = 0;
            engine.object_method_bind_ptrcall(input.bind, input.object, pointers, &result);
            benchmark::DoNotOptimize(result);
            if (result != 1) [[unlikely]] {
                state.SkipWithError("wrong answer from the raw call");
                break;
            }
        }
    }
}
BENCHMARK(BM_RawCall);

// The same call through the library's fixed-result pointer-call adapter: the arguments packed
// into a frame that the shape describes (the StringName, then a one-byte bool), the adapter
// building the pointer array from the shape and returning the result bytes by value.
struct AdapterFrame {
    StringName action;
    Bool exact;
};
constexpr Shape kAdapterShape = MakeShape(SizeOf<Bool>(), {SizeOf<StringName>(), SizeOf<Bool>()});

bool AdapterCall(const bench::InputSession& input) {
    const AdapterFrame frame{input.action, 1};
    const RawResult<8> result =
        gd_object_unsafe_call_8(input.object, input.bind, kAdapterShape, &frame);
    return result.bytes[0] == 1;
}

void BM_AdapterCall(benchmark::State& state) {
    const bench::InputSession& input = bench::Input();
    for (auto _ : state) {
        for (int call = 0; call < kBatch; ++call) {
            const bool pressed = AdapterCall(input);
            benchmark::DoNotOptimize(pressed);
            if (!pressed) [[unlikely]] {
                state.SkipWithError("wrong answer from the adapter call");
                break;
            }
        }
    }
}
BENCHMARK(BM_AdapterCall);

// PackedScene.pack(node) through the wrapper: the node argument is checked as the receiver is,
// each by one look-up of its id.
void BM_CheckedArgumentCall(benchmark::State& state) {
    const bench::InputSession& session = bench::Input();
    for (auto _ : state) {
        for (int call = 0; call < kBatch; ++call) {
            const gd::Result<void> packed = session.scene.pack(session.node);
            benchmark::DoNotOptimize(&packed);
            if (!packed) [[unlikely]] {
                state.SkipWithError("wrong answer through the wrapper");
                break;
            }
        }
    }
}
BENCHMARK(BM_CheckedArgumentCall);

// The same call made by hand: the pointers kept, the argument laid out as the pointer call takes
// an object (the address of its pointer), no check.
void BM_RawArgumentCall(benchmark::State& state) {
    const bench::InputSession& session = bench::Input();
    for (auto _ : state) {
        for (int call = 0; call < kBatch; ++call) {
            const ConstTypePtr pointers[2] = {&session.node_object, nullptr};
            Int result = -1;
            engine.object_method_bind_ptrcall(session.pack_bind, session.scene_object, pointers,
                                              &result);
            benchmark::DoNotOptimize(result);
            if (result != 0) [[unlikely]] {
                state.SkipWithError("wrong answer from the raw call");
                break;
            }
        }
    }
}
BENCHMARK(BM_RawArgumentCall);

// Engine texts made per call over `calls` calls, after one call to warm any cache.
template <typename Call>
double TextsPerCall(const Call& call, int calls) {
    bench::InputSession& input = bench::Input();
    call();
    const std::size_t before = input.session.texts_made();
    for (int index = 0; index < calls; ++index) {
        call();
    }
    return static_cast<double>(input.session.texts_made() - before) / calls;
}

void PrintCounts() {
    const gd::Input& input = bench::Input().input;
    const std::string built = std::string("ju") + "mp";
    constexpr int kCalls = 1000;
    std::printf("COUNT literal_text_engine_values_per_call %.3f\n",
                TextsPerCall([&] { (void)input.is_action_pressed("jump", true); }, kCalls));
    std::printf("COUNT runtime_text_engine_values_per_call %.3f\n",
                TextsPerCall([&] { (void)input.is_action_pressed(built, true); }, kCalls));
}

// Per call, counted rather than timed: the same bodies as the benchmarks above.
void CountWrapperCalls(int calls) {
    const gd::Input& input = bench::Input().input;
    for (int call = 0; call < calls; ++call) {
        const bool pressed = input.is_action_pressed("jump", true);
        benchmark::DoNotOptimize(pressed);
    }
}

void CountRawCalls(int calls) {
    const bench::InputSession& input = bench::Input();
    for (int call = 0; call < calls; ++call) {
        Bool exact = 1;
        const ConstTypePtr pointers[3] = {&input.action, &exact, nullptr};
        Bool result = 0;
        engine.object_method_bind_ptrcall(input.bind, input.object, pointers, &result);
        benchmark::DoNotOptimize(result);
    }
}

void CountAdapterCalls(int calls) {
    const bench::InputSession& input = bench::Input();
    for (int call = 0; call < calls; ++call) {
        const bool pressed = AdapterCall(input);
        benchmark::DoNotOptimize(pressed);
    }
}

void CountCheckedArgumentCalls(int calls) {
    const bench::InputSession& session = bench::Input();
    for (int call = 0; call < calls; ++call) {
        const gd::Result<void> packed = session.scene.pack(session.node);
        benchmark::DoNotOptimize(&packed);
    }
}

void CountRawArgumentCalls(int calls) {
    const bench::InputSession& session = bench::Input();
    for (int call = 0; call < calls; ++call) {
        const ConstTypePtr pointers[2] = {&session.node_object, nullptr};
        Int result = -1;
        engine.object_method_bind_ptrcall(session.pack_bind, session.scene_object, pointers,
                                          &result);
        benchmark::DoNotOptimize(result);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!bench::CountingInstructions()) {
        PrintCounts();
    }
    return bench::RunWithRatios(
        argc, argv,
        {{"wrapper_call_over_raw_call", "BM_WrapperCall", "BM_RawCall"},
         {"adapter_call_over_raw_call", "BM_AdapterCall", "BM_RawCall"},
         {"checked_argument_call_over_raw_call", "BM_CheckedArgumentCall", "BM_RawArgumentCall"}},
        std::vector<bench::Count>{{"wrapper_call", CountWrapperCalls},
                                  {"raw_call", CountRawCalls},
                                  {"adapter_call", CountAdapterCalls},
                                  {"checked_argument_call", CountCheckedArgumentCalls},
                                  {"raw_argument_call", CountRawArgumentCalls}});
}
