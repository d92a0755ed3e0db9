// The engine calling a library callable of three arguments through the stand-in's callable call
// path, against calling the same C++ function directly.
#include "core/builtins.h"
#include "internal/convert/convert.h"
#include "internal/gdextension/exports.h"
#include "ratio.h"
#include "testing.h"
#include "variant/Callable/engine.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

namespace gdx = gd::gdextension;

// Kept out of line so that the direct side pays for a real call. The product is truncated before
// the subtraction: 10 * 1.5 = 15, and 15 - 3 = 12, the answer both loops check for.
[[gnu::noinline]] std::int64_t Damage(std::int64_t base, double scale, std::int64_t armour) {
    return static_cast<std::int64_t>(static_cast<double>(base) * scale) - armour;
}

// Member order matters: session is declared first and so is destroyed last, after the callable and
// the argument values that were made while it was loaded.
struct Fixture {
    fakeengine::testing::Session session;
    gd::Callable::EngineCallable callable;
    gdx::Variant arguments[3]{};

    Fixture() {
        // Loading comes before the callable and the arguments are made. A refusal ends the process
        // with status 1, so no benchmark runs on a half-built fixture.
        if (!session.load(&gdx::gd_extension_init)) {
            std::fprintf(stderr, "the stand-in refused the library\n");
            std::exit(1);
        }
        callable = gd::Callable::NewCallable(&Damage, "Damage");
        // release() hands the raw value over to this array, so the destructor has to destroy each
        // one. The order follows Damage's parameters: base, scale, armour.
        arguments[0] = gd::convert::Traits<std::int64_t>::Put(10).release();
        arguments[1] = gd::convert::Traits<double>::Put(1.5).release();
        arguments[2] = gd::convert::Traits<std::int64_t>::Put(3).release();
    }
    ~Fixture() {
        // A destructor's body runs before its members are destroyed, so the values and the
        // callable are let go while the session still exists.
        for (gdx::Variant& value : arguments) {
            gd::convert::Destroy(value);
        }
        callable.Reset();
    }
};

Fixture& fixture() {
    // Made on the first call and shared afterwards, so the timed and the counted runs use one
    // session.
    static Fixture instance;
    return instance;
}

// Returns false on a wrong answer.
template <typename Steps>
bool EngineCallsCallable(Steps&& steps) {
    Fixture& f = fixture();
    const fakeengine::Variant* pointers[3];
    for (int i = 0; i < 3; ++i) {
        // The call path wants an array of pointers, one per argument. The cast relies on both
        // Variant types having the same layout. Building the array before the loop keeps it out of
        // the timing.
        pointers[i] = reinterpret_cast<const fakeengine::Variant*>(&f.arguments[i]);
    }
    for ([[maybe_unused]] auto _ : steps) {
        fakeengine::Variant result;
        // Result and error start fresh on each pass, so an earlier success cannot hide a later
        // failure.
        gdx::CallError error{};
        fakeengine::callable_call(&f.callable.raw(), pointers, 3, result, error, "bench");
        benchmark::DoNotOptimize(result);
        // The error is tested first, so the result is read as an integer only after a call that
        // reported ok.
        if (error.type != gdx::call_error::ok || result.as<std::int64_t>() != 12) {
            return false;
        }
    }
    return true;
}
void BM_EngineCallsCallable(benchmark::State& state) {
    if (!EngineCallsCallable(state)) {
        state.SkipWithError("wrong answer through the engine");
    }
}
BENCHMARK(BM_EngineCallsCallable);

template <typename Steps>
bool DirectCall(Steps&& steps) {
    std::int64_t base = 10;
    double scale = 1.5;
    std::int64_t armour = 3;
    for ([[maybe_unused]] auto _ : steps) {
        // Without these the compiler could treat the three inputs as known constants, and the
        // direct side would look cheaper than a call with run-time values.
        benchmark::DoNotOptimize(base);
        benchmark::DoNotOptimize(scale);
        benchmark::DoNotOptimize(armour);
        std::int64_t result = Damage(base, scale, armour);
        benchmark::DoNotOptimize(result);
        if (result != 12) {
            return false;
        }
    }
    return true;
}
void BM_DirectCall(benchmark::State& state) {
    if (!DirectCall(state)) {
        state.SkipWithError("wrong answer from the direct call");
    }
}
BENCHMARK(BM_DirectCall);

} // namespace

// The counting lambdas drop the returned bool, so a wrong answer is reported only by the timed
// benchmarks.
int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv, {{"callable_over_direct", "BM_EngineCallsCallable", "BM_DirectCall"}},
        std::vector<bench::Count>{
            {"engine_calls_callable", [](int calls) { EngineCallsCallable(bench::Steps{calls}); }},
            {"direct_call", [](int calls) { DirectCall(bench::Steps{calls}); }}});
}
