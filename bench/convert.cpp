// Values to an engine variant and back through the stand-in engine, against a memcpy of the
// same bytes.
#include "internal/convert/convert.h"

#include "internal/pointers/pointers.h"
#include "ratio.h"
#include "session.h"
#include "variant/record.h"

#include <cstring>
#include <vector>

namespace {

using gd::convert::Traits;

// A record mixing integer widths, a double, a vector and a bool. It has to remain an aggregate,
// because BM_Record5Variant fills it with a braced list in declaration order.
struct Wave {
    std::int64_t Number = 0;
    double Delay = 0;
    gd::Vector3 Spawn;
    bool Boss = false;
    std::int32_t Count = 0;
    static gd::Fields<Wave> describe() {
        // Lists all five members, so the round trip covers the values that BM_Record5Memcpy moves
        // as one block. A member added to Wave needs an entry here too.
        return gd::Fields<Wave>()
            .Add("Number", &Wave::Number, "number")
            .Add("Delay", &Wave::Delay, "delay")
            .Add("Spawn", &Wave::Spawn, "spawn")
            .Add("Boss", &Wave::Boss, "boss")
            .Add("Count", &Wave::Count, "count");
    }
};

using bench::Engine;

template <typename T>
void RoundTrip(benchmark::State& state, const T& value) {
    // Called ahead of the loop so that whatever start-up it does stays out of the timing.
    Engine();
    for (auto _ : state) {
        // raw lives for one pass only, so its destruction is timed together with Put and Take.
        const gd::convert::Owned raw = Traits<T>::Put(value);
        auto back = Traits<T>::Take(raw.raw());
        benchmark::DoNotOptimize(back);
    }
}

// The bytes a plain copy of the value moves.
void Copy(benchmark::State& state, std::size_t size) {
    // The fill value is arbitrary, since memcpy's work depends on the size and not on the
    // contents.
    std::vector<std::uint8_t> source(size, 7);
    std::vector<std::uint8_t> target(size);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), size);
        // Exposing the pointer and then clobbering memory makes the compiler assume the target is
        // read; otherwise the copy could be removed as dead.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

void BM_Vector3Variant(benchmark::State& state) {
    RoundTrip(state, gd::Vector3{1, 2, 3});
}
BENCHMARK(BM_Vector3Variant);
void BM_Vector3Memcpy(benchmark::State& state) {
    Copy(state, sizeof(gd::Vector3));
}
BENCHMARK(BM_Vector3Memcpy);

// At 26 characters this is too long for the inline buffer of the common std::string
// implementations, so a new string made from it allocates. BM_StringMemcpy takes its size from
// here and follows any change.
const std::string kText = "a tower of moderate height";
void BM_StringVariant(benchmark::State& state) {
    RoundTrip(state, kText);
}
BENCHMARK(BM_StringVariant);
void BM_StringMemcpy(benchmark::State& state) {
    Copy(state, kText.size());
}
BENCHMARK(BM_StringMemcpy);

void BM_Array100Variant(benchmark::State& state) {
    // The count of 100 is repeated in BM_Array100Memcpy, which copies 100 * 2 = 200 bytes; change
    // both together.
    std::vector<std::int16_t> values(100);
    for (std::size_t index = 0; index < values.size(); ++index) {
        values[index] = static_cast<std::int16_t>(index);
    }
    RoundTrip(state, values);
}
BENCHMARK(BM_Array100Variant);
void BM_Array100Memcpy(benchmark::State& state) {
    Copy(state, 100 * sizeof(std::int16_t));
}
BENCHMARK(BM_Array100Memcpy);

void BM_Record5Variant(benchmark::State& state) {
    RoundTrip(state, Wave{3, 1.5, {1, 0, 2}, true, 12});
}
BENCHMARK(BM_Record5Variant);
void BM_Record5Memcpy(benchmark::State& state) {
    // sizeof includes the padding the compiler puts after Boss to align Count, so slightly more is
    // copied than the fields themselves hold.
    Copy(state, sizeof(Wave));
}
BENCHMARK(BM_Record5Memcpy);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"variant_vector3_over_memcpy", "BM_Vector3Variant", "BM_Vector3Memcpy"},
         {"variant_string_over_memcpy", "BM_StringVariant", "BM_StringMemcpy"},
         {"variant_array100_over_memcpy", "BM_Array100Variant", "BM_Array100Memcpy"},
         {"variant_record5_over_memcpy", "BM_Record5Variant", "BM_Record5Memcpy"}});
}
