// Runs the registered benchmarks in several passes and prints "RATIO <name> <median> <min> <max>"
// lines comparing two of them, over the passes; under callgrind, counts the instructions of the
// program's counted paths instead.
#pragma once

#include "instructions.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {

struct Ratio {
    std::string name;        // printed as RATIO <name> <median> <min> <max>
    std::string numerator;   // benchmark whose time is divided...
    std::string denominator; // ...by this one's, both from the same pass of this run
};

// How many times every benchmark runs, in turn with the others: a ratio is taken in each pass and
// the median is reported, so a slow moment of the machine moves one pass, not the figure.
inline constexpr int kDefaultPasses = 7;

// Keeps the console output and remembers each benchmark's time per iteration, one entry a pass.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // No colour codes: the RATIO lines that follow must start their lines for readers that grep.
    RecordingReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> times;
};

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

// The spread of SAMPLES, which must not be empty.
inline Spread SpreadOf(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t middle = samples.size() / 2;
    const double median =
        samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
    return {median, samples.front(), samples.back()};
}

// Takes "--passes=N" out of the arguments (Google Benchmark refuses flags it does not know).
inline int TakePasses(int& argc, char** argv) {
    int passes = kDefaultPasses;
    if (const char* setting = std::getenv("GD_BENCH_PASSES")) {
        passes = std::atoi(setting);
    }
    constexpr std::string_view flag = "--passes=";
    int kept = 0;
    for (int index = 0; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument.substr(0, flag.size()) == flag) {
            passes = std::atoi(argv[index] + flag.size());
            continue;
        }
        argv[kept++] = argv[index];
    }
    argc = kept;
    return std::max(passes, 1);
}

// Use as the whole body of main(), or before its own clean-up. Returns non-zero when a ratio's
// benchmarks did not run in every pass. Under scripts/bench's callgrind run, only the counted
// paths run: timing under an instruction simulator would say nothing.
inline int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios,
                         const std::vector<Count>& counts = {}) {
    if (CountingInstructions()) {
        return CountInstructions(counts);
    }
    const int passes = TakePasses(argc, argv);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    for (int pass = 0; pass < passes; ++pass) {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    int status = 0;
    for (const Ratio& ratio : ratios) {
        auto top = reporter.times.find(ratio.numerator);
        auto bottom = reporter.times.find(ratio.denominator);
        if (top == reporter.times.end() || bottom == reporter.times.end() ||
            top->second.size() != bottom->second.size()) {
            std::fprintf(stderr, "RATIO %s: missing %s or %s in some pass\n", ratio.name.c_str(),
                         ratio.numerator.c_str(), ratio.denominator.c_str());
            status = 1;
            continue;
        }
        std::vector<double> quotients;
        for (std::size_t pass = 0; pass < top->second.size(); ++pass) {
            if (bottom->second[pass] > 0) {
                quotients.push_back(top->second[pass] / bottom->second[pass]);
            }
        }
        if (quotients.empty()) {
            std::fprintf(stderr, "RATIO %s: %s took no time\n", ratio.name.c_str(),
                         ratio.denominator.c_str());
            status = 1;
            continue;
        }
        const Spread spread = SpreadOf(std::move(quotients));
        std::printf("RATIO %s %.3f %.3f %.3f\n", ratio.name.c_str(), spread.median, spread.min,
                    spread.max);
    }
    return status;
}

} // namespace bench
