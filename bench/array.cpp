// A local Array<int32_t> against std::vector with std algorithms: append, find, reverse, sort.
#include "variant/Array/Array.h"

#include "ratio.h"
#include "variant/Array/algorithms.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int Count = 100000;

const std::vector<std::int32_t>& Values() {
    // Built once, on the first call. Both benchmarks ask for it before their loops, so generating
    // the numbers is never timed.
    static const std::vector<std::int32_t> values = [] {
        // The fixed seed gives both containers the same values in the same order, which keeps the
        // two sorts comparable.
        std::mt19937 random(3);
        std::vector<std::int32_t> out(Count);
        for (std::int32_t& value : out) {
            // Values fall in 0 to 999999, so the -1 searched for later is never present.
            value = static_cast<std::int32_t>(random() % 1000000);
        }
        return out;
    }();
    return values;
}

void BM_ArrayOps(benchmark::State& state) {
    const auto& values = Values();
    for (auto _ : state) {
        // A fresh array on each pass, with nothing reserved, makes growth part of the measured
        // cost, as it is for the vector below.
        gd::Array::Contains<std::int32_t> array;
        for (std::int32_t value : values) {
            array.Append(value);
        }
        // Searching for the absent -1 forces a scan of all 100,000 elements instead of an early
        // stop at a random place.
        benchmark::DoNotOptimize(gd::Array::Find(array, -1));
        gd::Array::Reverse(array);
        gd::Array::Sort(array);
        // Reading element 50,000 after the sort makes the sorted result observable, so the work
        // cannot be discarded.
        benchmark::DoNotOptimize(array.Index(Count / 2));
    }
}

void BM_VectorOps(benchmark::State& state) {
    const auto& values = Values();
    for (auto _ : state) {
        std::vector<std::int32_t> vector;
        for (std::int32_t value : values) {
            vector.push_back(value);
        }
        benchmark::DoNotOptimize(std::find(vector.begin(), vector.end(), -1));
        std::reverse(vector.begin(), vector.end());
        std::sort(vector.begin(), vector.end());
        benchmark::DoNotOptimize(vector[Count / 2]);
    }
}

// The element-wise path every non-local storage takes, for comparison.
void BM_ArrayIndexLoop(benchmark::State& state) {
    // The temporary vector is a copy, so the shared Values() stays untouched, and the array is
    // filled before timing starts.
    const auto array = gd::Array::New<std::int32_t>(std::vector<std::int32_t>(Values()));
    for (auto _ : state) {
        // The sum needs 64 bits: 100,000 values of up to 999,999 can approach 100,000,000,000, far
        // beyond a 32-bit integer.
        std::int64_t sum = 0;
        for (std::int64_t i = 0; i < array.Len(); ++i) {
            sum += array.Index(i);
        }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_ArrayOps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorOps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArrayIndexLoop)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"array_ops_over_vector", "BM_ArrayOps", "BM_VectorOps"}});
}
