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

// Calls counted a path: enough that the loop's own few instructions are a small share, few
// enough that callgrind's slowdown keeps the run short.
inline constexpr int kCountedCalls = 2000;

struct Count {
    std::string name;                   // printed as COUNT <name>_instructions N
    std::function<void(int calls)> run; // makes CALLS calls of the path, in one loop
    int calls = kCountedCalls;          // the count divides the instructions by this
};

// True when scripts/bench runs the program under callgrind to count (GD_BENCH_INSTRUCTIONS set).
inline bool CountingInstructions() {
#if GD_BENCH_HAVE_CALLGRIND
    return RUNNING_ON_VALGRIND != 0 && std::getenv("GD_BENCH_INSTRUCTIONS") != nullptr;
#else
    return false;
#endif
}

// A counted loop that reads as a benchmark's state, so one loop body serves the benchmark and
// its count: `for (auto _ : Steps{n})`.
struct Steps {
    int count;
    struct Step {};
    struct Iterator {
        int left;
        Step operator*() const noexcept { return {}; }
        Iterator& operator++() noexcept {
            --left;
            return *this;
        }
        bool operator!=(const Iterator& other) const noexcept { return left != other.left; }
    };
    Iterator begin() const noexcept { return {count}; }
    Iterator end() const noexcept { return {0}; }
};

// Runs WORK outside the count: a stand-in frame between counted calls, say.
template <typename Work>
void Uncounted(Work&& work) {
#if GD_BENCH_HAVE_CALLGRIND
    CALLGRIND_TOGGLE_COLLECT;
    work();
    CALLGRIND_TOGGLE_COLLECT;
#else
    work();
#endif
}

// Runs each path once to warm it (first-use look-ups, caches, pools), then again with the counts
// zeroed, and dumps the counts under "COUNT <name> <calls>", which scripts/bench reads back. The
// program must run under callgrind with --instr-atstart=no.
inline int CountInstructions(const std::vector<Count>& counts) {
#if GD_BENCH_HAVE_CALLGRIND
    CALLGRIND_START_INSTRUMENTATION;
    for (const Count& count : counts) {
        count.run(count.calls);
        CALLGRIND_ZERO_STATS;
        count.run(count.calls);
        const std::string label = "COUNT " + count.name + " " + std::to_string(count.calls);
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
