// Making and reading an Any (an integer, a Vector3 and a short text) against a plain struct copy.
#include "ratio.h"
#include "variant/variant.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

// The plain side of the comparison: the same three values AnyMakeRead wraps, with the text stored
// inline so that a copy needs no allocation. length must not exceed the 16 bytes of text, because
// StructCopy hands it straight to memcpy.
struct Plain {
    std::int64_t number;
    gd::Vector3 vector;
    char text[16];
    std::size_t length;
};

// Templated on Steps so that one loop body serves both the timed run, with benchmark::State, and
// the counted run in main, with bench::Steps.
template <typename Steps>
void AnyMakeRead(Steps&& steps) {
    std::int64_t number = 42;
    gd::Vector3 vector{1, 2, 3};
    // Opaque to the compiler as the struct copy's length is: a text's length is known at run time.
    std::string_view text = "hello, tower";
    for ([[maybe_unused]] auto _ : steps) {
        // Hiding the inputs again on each pass stops the compiler from folding them to constants
        // or moving the work out of the loop.
        benchmark::DoNotOptimize(number);
        benchmark::DoNotOptimize(vector);
        benchmark::DoNotOptimize(text);
        const gd::Any a = gd::Any::New(number);
        const gd::Any b = gd::Any::New(vector);
        const gd::Any c = gd::Any::New(text);
        benchmark::DoNotOptimize(a.Int64());
        benchmark::DoNotOptimize(b.Vector3());
        benchmark::DoNotOptimize(c.TextView());
    }
}
void BM_AnyMakeRead(benchmark::State& state) {
    AnyMakeRead(state);
}
BENCHMARK(BM_AnyMakeRead);

template <typename Steps>
void StructCopy(Steps&& steps) {
    // The 12 is the character count of "hello, tower" without its terminator, so it must change
    // with the text.
    Plain source{42, {1, 2, 3}, "hello, tower", 12};
    for ([[maybe_unused]] auto _ : steps) {
        benchmark::DoNotOptimize(source);
        Plain copy;
        copy.number = source.number;
        copy.vector = source.vector;
        // The length is opaque after DoNotOptimize(source), so this stays a copy of run-time size.
        // It fills 12 of the 16 bytes and leaves the last four of copy.text unset.
        std::memcpy(copy.text, source.text, source.length);
        copy.length = source.length;
        benchmark::DoNotOptimize(copy.number);
        benchmark::DoNotOptimize(copy.vector);
        benchmark::DoNotOptimize(copy.text);
    }
}
void BM_StructCopy(benchmark::State& state) {
    StructCopy(state);
}
BENCHMARK(BM_StructCopy);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv, {{"any_over_struct_copy", "BM_AnyMakeRead", "BM_StructCopy"}},
        std::vector<bench::Count>{
            {"any_make_read", [](int calls) { AnyMakeRead(bench::Steps{calls}); }},
            {"struct_copy", [](int calls) { StructCopy(bench::Steps{calls}); }}});
}
