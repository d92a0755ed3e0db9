// A buffered engine call without result against the same call made at once.
#include "internal/ring/ring.h"

#include "internal/gdextension/shape.h"
#include "ratio.h"

#include <memory>

namespace {

using gd::gdextension::MakeShape;
using gd::gdextension::Shape;

// Stands in for the engine's pointer-call entry.
__attribute__((noinline)) void EnginePtrcall(const void* method, void* object,
                                             const void* const* args, void* result) {
    benchmark::DoNotOptimize(method);
    benchmark::DoNotOptimize(object);
    benchmark::DoNotOptimize(args);
    benchmark::DoNotOptimize(result);
}

const Shape kShape = MakeShape(0, {4, 6}); // an int and a Vector3, as in set_position-like calls

struct Arguments {
    std::int64_t index;
    float vector[3];
};

void BM_Immediate(benchmark::State& state) {
    gd::ring::SetPtrcall(EnginePtrcall);
    Arguments arguments{7, {1, 2, 3}};
    std::uint8_t result[64];
    int object = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(arguments);
        gd::ring::CallNow(&kShape, &object, kShape, &arguments, result);
    }
}
BENCHMARK(BM_Immediate);

void BM_Buffered(benchmark::State& state) {
    gd::ring::SetPtrcall(EnginePtrcall);
    auto ring = std::make_unique<gd::ring::Ring>();
    Arguments arguments{7, {1, 2, 3}};
    int object = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(arguments);
        ring->Buffer(&object, &kShape, kShape, &arguments, 0);
    }
    ring->Flush();
    gd::ring::SetPtrcall(nullptr);
}
BENCHMARK(BM_Buffered);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"ring_call_over_immediate", "BM_Buffered", "BM_Immediate"}});
}
