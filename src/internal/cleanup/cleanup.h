// Clean-ups run at unload, abort recovery for engine entries and the abort reports it sends.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gd::cleanup {

// Registers a function to run once at unload, last registered first. Any thread, any time.
void RegisterCleanup(std::function<void()> cleanup);

// The clean-ups registered so far, in registration order (a snapshot).
std::vector<std::function<void()>> Cleanups();

// Runs the registered clean-ups newest first, outside the lock, and forgets them: a later run
// (after a new scene-level start) runs only what was registered since. One that aborts is
// reported and the others still run. Clean-ups registered while running wait for the next run.
// Returns how many ran.
std::size_t RunCleanups();

// Settings read from the environment once, before the first entry from the engine.
struct Settings {
    bool traceAll = false;           // GDTRACEBACK is "all" or "1": reports carry the whole stack
    bool traceSystem = false;        // GDTRACEBACK is "system": the same
    bool traceCrash = false;         // GDTRACEBACK is "crash": aborts are not caught
    bool debugFree = false;          // GDDEBUG contains "free"
    std::uint64_t callablesHash = 0; // random, never 0: seeds the identity hash of callables
};

// Reads the two variables as given (null when unset), exactly and case-sensitively.
Settings ReadSettings(const char* traceback, const char* debug);
// The settings of this process, read on first use.
const Settings& Environment();

// What reaches the engine's error log for a caught abort.
struct AbortReport {
    std::string message;
    std::string details; // always empty
    std::string function;
    std::string file;
    std::int32_t line = 0;
    bool notifyEditor = true;
};

// The report for an abort: its message and the game function, file and line that raised it;
// with a whole-stack setting, the message followed by the stack and the fixed recovery place.
AbortReport Describe(const std::exception_ptr& abort, const Settings& settings);

using ReportSink = void (*)(const AbortReport& report);
// Reports go to the engine's error log; tests may catch them here instead (null restores it).
void SetReportSink(ReportSink sink) noexcept;
void Send(const AbortReport& report);

// Inside a catch block: describes the abort in flight and sends the report.
void ReportCurrentAbort() noexcept;

// Runs `body` for an entry from the engine. An abort is reported and false is returned, so
// the caller can tell the engine the call failed. With GDTRACEBACK=crash nothing is caught.
template <typename Body>
bool Recover(Body&& body) {
    if (Environment().traceCrash) {
        body();
        return true;
    }
    try {
        body();
        return true;
    } catch (...) {
        ReportCurrentAbort();
        return false;
    }
}

} // namespace gd::cleanup
