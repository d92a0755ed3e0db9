// One node-logger line against one fprintf of the same text, both to a discarding stream.
#include "pkg/logger/logger.h"
#include "ratio.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

// The stream is opened on the first call and shared by every benchmark after it. It stays open
// until the process ends.
std::FILE* Sink() {
#if defined(_WIN32)
    static std::FILE* sink = std::fopen("NUL", "w");
#else
    static std::FILE* sink = std::fopen("/dev/null", "w");
#endif
    return sink;
}

// A full path under the source directory, while BM_Fprintf prints the part from /src on, already
// cut.
const std::string kFile = std::string(GD_SOURCE_DIR) + "/src/pkg/level/level.cpp";

pkg::logger::Logger MakeLogger(bool wall_clock) {
    pkg::logger::Options options;
    if (!wall_clock) {
        // The fixed time equals the numbers BM_Fprintf prints, 09:05:03.000420, so the compared
        // lines carry the same text and no clock read is timed.
        options.clock = [] { return pkg::logger::LineTime{9, 5, 3, 420}; };
    }
    options.output = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), Sink());
        // Flushing after each record makes every line pay for its own write, as BM_Fprintf does.
        // Without it the stream's buffer would spread that cost over many lines.
        std::fflush(Sink());
    };
    return pkg::logger::NewNodeLog("GoLevel", options);
}

void LogLines(benchmark::State& state, bool wall_clock) {
    pkg::logger::Logger log = MakeLogger(wall_clock);
    const pkg::logger::Where where(kFile, 42, "void pkg::level::GoLevel::Ready()");
    for (auto _ : state) {
        log.Err("json.Unmarshal", "unexpected end of JSON input", where);
    }
}

void BM_LogLine(benchmark::State& state) {
    LogLines(state, false);
}
BENCHMARK(BM_LogLine);

// The same line with the local wall clock read for every record.
void BM_LogLineWallClock(benchmark::State& state) {
    LogLines(state, true);
}
BENCHMARK(BM_LogLineWallClock);

void BM_Fprintf(benchmark::State& state) {
    int hour = 9;
    // Hides the value from the compiler, so the hour has to be formatted as a run-time number.
    benchmark::DoNotOptimize(hour);
    for (auto _ : state) {
        std::fprintf(
            Sink(),
            "%02d:%02d:%02d.%06d \x1b[31mERROR\x1b[0m \x1b[36m%s\x1b[0m "
            "\x1b[32m%s > %s\x1b[0m \x1b[37m%s:%d\x1b[0m \x1b[37m\n  \"err\": \"%s\"\x1b[0m\n",
            hour, 5, 3, 420, "json.Unmarshal", "GoLevel", "Ready", "/src/pkg/level/level.cpp", 42,
            "unexpected end of JSON input");
        std::fflush(Sink());
    }
}
BENCHMARK(BM_Fprintf);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"log_line_over_fprintf", "BM_LogLine", "BM_Fprintf"}});
}
