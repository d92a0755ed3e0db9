// Value handles against plain heap allocation, and the per-frame cycle with many pinned values.
#include "internal/pointers/pointers.h"
#include "ratio.h"

#include <cstdlib>
#include <vector>

namespace {

using namespace gd::pointers;

struct BenchTag {};
using Value = Handle<BenchTag, 1>;

void Destroy(const std::uint64_t*) noexcept {}

void BM_HandleNewGetEnd(benchmark::State& state) {
    std::uint64_t word = 1;
    for (auto _ : state) {
        const Value value = New<Value>({word++}, Destroy);
        benchmark::DoNotOptimize(Get(value));
        benchmark::DoNotOptimize(End(value));
    }
}
BENCHMARK(BM_HandleNewGetEnd);

void BM_MallocFree(benchmark::State& state) {
    for (auto _ : state) {
        void* memory = std::malloc(sizeof(std::uint64_t));
        benchmark::DoNotOptimize(memory);
        std::free(memory);
    }
}
BENCHMARK(BM_MallocFree);

// One frame's cycle with the given number of live pinned values and nothing allocated since.
void BM_Cycle(benchmark::State& state) {
    ResetForTesting();
    std::vector<Value> pinned;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        pinned.push_back(Pin(New<Value>({static_cast<std::uint64_t>(i + 1)}, Destroy)));
    }
    Cycle(); // the frame that made them
    for (auto _ : state) {
        Cycle();
    }
    ReleaseAll();
}
BENCHMARK(BM_Cycle)->Arg(10)->Arg(100000);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"handle_over_malloc", "BM_HandleNewGetEnd", "BM_MallocFree"},
                                 {"cycle_100k_over_10", "BM_Cycle/100000", "BM_Cycle/10"}});
}
