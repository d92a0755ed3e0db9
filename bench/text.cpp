// Costs of the builtin values: a local signal's emission against calling its consumers in a
// loop, and a library callable against a direct call of the same function.
#include "ratio.h"

#include "variant/Callable/Callable.h"
#include "variant/Signal/Signal.h"

#include <array>
#include <cstdint>

namespace {

std::int64_t total = 0;

void Add(std::int64_t value) { total += value; }

std::int64_t Sum3(std::int64_t a, std::int64_t b, std::int64_t c) { return a + b + c; }

void BM_SignalEmit(benchmark::State& state) {
    gd::Signal::Solo<std::int64_t> signal;
    for (int index = 0; index < 4; ++index) {
        (void)signal.Attach(gd::Callable::New(&Add));
    }
    std::int64_t value = 0;
    for (auto _ : state) {
        signal.Emit(++value);
    }
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_SignalEmit);

void BM_ConsumerLoop(benchmark::State& state) {
    std::array<gd::Callable::Function, 4> consumers;
    for (gd::Callable::Function& consumer : consumers) {
        consumer = gd::Callable::New(&Add);
    }
    std::int64_t value = 0;
    for (auto _ : state) {
        const std::array<gd::Any, 1> values{gd::Any::New(++value)};
        for (const gd::Callable::Function& consumer : consumers) {
            (void)consumer.Call(values);
        }
    }
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_ConsumerLoop);

void BM_LibraryCallable(benchmark::State& state) {
    const gd::Callable::Function function = gd::Callable::New(&Sum3);
    std::int64_t value = 0;
    for (auto _ : state) {
        ++value;
        const std::array<gd::Any, 3> arguments{gd::Any::New(value), gd::Any::New(value),
                                               gd::Any::New(value)};
        benchmark::DoNotOptimize(function.Call(arguments));
    }
}
BENCHMARK(BM_LibraryCallable);

void BM_DirectCall(benchmark::State& state) {
    std::int64_t (*volatile function)(std::int64_t, std::int64_t, std::int64_t) = &Sum3;
    std::int64_t value = 0;
    for (auto _ : state) {
        ++value;
        benchmark::DoNotOptimize(function(value, value, value));
    }
}
BENCHMARK(BM_DirectCall);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"signal_emit_over_loop", "BM_SignalEmit", "BM_ConsumerLoop"},
                                 {"library_callable_over_direct", "BM_LibraryCallable",
                                  "BM_DirectCall"}});
}
