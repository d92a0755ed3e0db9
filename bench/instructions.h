// Counts the instructions one call of a path takes, under callgrind: a machine's load moves a
// time, never a count, so a change that adds a step shows up however busy the machine is.
#pragma once

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define GD_BENCH_HAVE_CALLGRIND 1
#else
#define GD_BENCH_HAVE_CALLGRIND 0
#endif

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Count {
    std::string name;                   // printed as COUNT <name>_instructions N
    std::function<void(int calls)> run; // makes CALLS calls of the path, in one loop
};

// Calls counted a path: enough that the loop's own few instructions are a small share, few
// enough that callgrind's slowdown keeps the run short.
inline constexpr int kCountedCalls = 2000;

// True when scripts/bench runs the program under callgrind to count (GD_BENCH_INSTRUCTIONS set).
inline bool CountingInstructions() {
#if GD_BENCH_HAVE_CALLGRIND
    return RUNNING_ON_VALGRIND != 0 && std::getenv("GD_BENCH_INSTRUCTIONS") != nullptr;
#else
    return false;
#endif
}

// Runs each path once to warm it (first-use look-ups, caches, pools), then again with the counts
// zeroed, and dumps the counts under "COUNT <name> <calls>", which scripts/bench reads back. The
// program must run under callgrind with --instr-atstart=no.
inline int CountInstructions(const std::vector<Count>& counts) {
#if GD_BENCH_HAVE_CALLGRIND
    CALLGRIND_START_INSTRUMENTATION;
    for (const Count& count : counts) {
        count.run(kCountedCalls);
        CALLGRIND_ZERO_STATS;
        count.run(kCountedCalls);
        const std::string label = "COUNT " + count.name + " " + std::to_string(kCountedCalls);
        CALLGRIND_DUMP_STATS_AT(label.c_str());
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    return 0;
#else
    (void)counts;
    std::fputs("instruction counts need valgrind's callgrind header\n", stderr);
    return 1;
#endif
}

} // namespace bench
