// Runs the registered benchmarks and prints "RATIO <name> <value>" lines comparing two of them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct Ratio {
    std::string name;        // printed as RATIO <name> <value>
    std::string numerator;   // benchmark whose time is divided...
    std::string denominator; // ...by this one's, both from this run
};

// Keeps the console output and remembers each benchmark's time per iteration.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // No colour codes: the RATIO lines that follow must start their lines for readers that grep.
    RecordingReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// Use as the whole body of main(). Returns non-zero when a ratio's benchmarks did not run.
inline int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    int status = 0;
    for (const Ratio& ratio : ratios) {
        auto top = reporter.times.find(ratio.numerator);
        auto bottom = reporter.times.find(ratio.denominator);
        if (top == reporter.times.end() || bottom == reporter.times.end() || bottom->second <= 0) {
            std::fprintf(stderr, "RATIO %s: missing %s or %s\n", ratio.name.c_str(),
                         ratio.numerator.c_str(), ratio.denominator.c_str());
            status = 1;
            continue;
        }
        std::printf("RATIO %s %.3f\n", ratio.name.c_str(), top->second / bottom->second);
    }
    return status;
}

} // namespace bench
