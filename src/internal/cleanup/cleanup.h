// Clean-ups run at unload, abort recovery for engine entries and the abort reports it sends.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <source_location>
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

// Settings read from the environment once per start of the library, before the first entry from
// the engine.
struct Settings {
    bool traceAll = false;           // GDTRACEBACK is "all" or "1": reports carry the whole stack
    bool traceSystem = false;        // GDTRACEBACK is "system": the same
    bool traceCrash = false;         // GDTRACEBACK is "crash": aborts are not caught
    bool debugFree = false;          // GDDEBUG contains "free"
    bool debugOwnership = false;     // GDDEBUG contains "ownership"
    bool debugKeepAlive = false;     // GDDEBUG contains "keepalive"
    std::uint64_t callablesHash = 0; // random, never 0: seeds the identity hash of callables
};

// Reads the two variables as given (null when unset), exactly and case-sensitively.
Settings ReadSettings(const char* traceback, const char* debug);
// The settings of this process: read on first use and again by ReadEnvironment.
const Settings& Environment();
// Reads the variables again, at each load of the library; the callables' seed stays the same.
void ReadEnvironment();

// What reaches the engine's error log for a caught abort.
struct AbortReport {
    std::string message;
    std::string details; // always empty
    std::string function;
    std::string file;
    std::int32_t line = 0;
    bool notifyEditor = true;
};

// Marks a call from game code into the binding, for the reports: binding functions that game
// code calls take a `std::source_location` defaulted at the caller and open one of these. When an
// abort raised inside the binding unwinds through it, the report names this place, the game's
// own line, instead of the binding's. The innermost game place wins, as a stack walk would find.
class CallSite {
public:
    explicit CallSite(const std::source_location& where) noexcept;
    ~CallSite();
    CallSite(const CallSite&) = delete;
    CallSite& operator=(const CallSite&) = delete;

private:
    std::source_location where_;
    int inFlight_;
};

// True for a function of the binding itself (its qualified name lies in namespace gd), as
// std::source_location::function_name spells it.
bool InBinding(std::string_view functionName) noexcept;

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

// Runs `body`; an abort runs `undo` and goes on to the caller. With GDTRACEBACK=crash nothing
// is caught, so the process ends where the abort was raised, with nothing undone.
template <typename Body, typename Undo>
void UndoOnAbort(Body&& body, Undo&& undo) {
    if (Environment().traceCrash) {
        body();
        return;
    }
    try {
        body();
    } catch (...) {
        undo();
        throw;
    }
}

} // namespace gd::cleanup
