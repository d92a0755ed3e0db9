// The clean-up list, the environment settings and the abort reports.
#include "internal/cleanup/cleanup.h"

#include "internal/base/abort.h"
#include "internal/gdextension/report.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#if defined(_WIN32)
#include <windows.h>
#else
#include <execinfo.h>
#endif

namespace gd::cleanup {
namespace {

std::mutex& CleanupMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::function<void()>>& CleanupList() {
    static std::vector<std::function<void()>> list;
    return list;
}

// The engine's error log (standard error until the engine's log function is known).
void SendToEngineLog(const AbortReport& report) {
    gdextension::ReportError(report.message, report.function, report.file, report.line);
}

std::atomic<ReportSink> sink{&SendToEngineLog};

// The game places an abort in flight on this thread has unwound through, innermost first; at
// most as many as a stack walk of the reports would look at.
constexpr std::size_t kMostPlaces = 10;
struct Unwound {
    std::source_location places[kMostPlaces];
    std::size_t count = 0;
    int depth = 0;
};
thread_local Unwound unwound;

// The qualified name inside GCC's spelling "<result> <name>(<parameters>)": the text before the
// first "(" outside template brackets, after its last space outside them.
std::string_view QualifiedName(std::string_view spelled) noexcept {
    int brackets = 0;
    std::size_t start = 0;
    for (std::size_t index = 0; index < spelled.size(); ++index) {
        const char character = spelled[index];
        if (character == '<') {
            ++brackets;
        } else if (character == '>') {
            --brackets;
        } else if (brackets == 0 && character == ' ') {
            start = index + 1;
        } else if (brackets == 0 && character == '(') {
            return spelled.substr(start, index - start);
        }
    }
    return spelled.substr(start);
}

std::string StackText() {
    std::string text;
#if defined(_WIN32)
    void* frames[64];
    const USHORT count = CaptureStackBackTrace(0, 64, frames, nullptr);
    for (USHORT index = 0; index < count; ++index) {
        char line[32];
        std::snprintf(line, sizeof line, "\t%p\n", frames[index]);
        text += line;
    }
#else
    void* frames[64];
    const int count = backtrace(frames, 64);
    char** names = backtrace_symbols(frames, count);
    for (int index = 0; index < count; ++index) {
        text += '\t';
        if (names != nullptr) {
            text += names[index];
        } else {
            char line[32];
            std::snprintf(line, sizeof line, "%p", frames[index]);
            text += line;
        }
        text += '\n';
    }
    std::free(names);
#endif
    return text;
}

} // namespace

CallSite::CallSite(const std::source_location& where) noexcept
    : where_(where), inFlight_(std::uncaught_exceptions()) {
    if (unwound.depth++ == 0 && inFlight_ == 0) {
        // A new call from game code: places left by an abort that game code caught are stale.
        unwound.count = 0;
    }
}

CallSite::~CallSite() {
    --unwound.depth;
    if (std::uncaught_exceptions() > inFlight_ && unwound.count < kMostPlaces) {
        unwound.places[unwound.count++] = where_;
    }
}

bool InBinding(std::string_view functionName) noexcept {
    return QualifiedName(functionName).starts_with("gd::");
}

void RegisterCleanup(std::function<void()> cleanup) {
    std::lock_guard lock(CleanupMutex());
    CleanupList().push_back(std::move(cleanup));
}

std::vector<std::function<void()>> Cleanups() {
    std::lock_guard lock(CleanupMutex());
    return CleanupList();
}

std::size_t RunCleanups() {
    std::vector<std::function<void()>> list;
    {
        std::lock_guard lock(CleanupMutex());
        list.swap(CleanupList());
    }
    std::size_t ran = 0;
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
        if (!*entry) {
            continue;
        }
        // Caught one by one: an abort in one clean-up must not keep the others from freeing.
        try {
            (*entry)();
        } catch (...) {
            ReportCurrentAbort();
        }
        ++ran;
    }
    return ran;
}

Settings ReadSettings(const char* traceback, const char* debug) {
    Settings settings;
    if (traceback != nullptr) {
        const std::string_view level(traceback);
        settings.traceAll = level == "all" || level == "1";
        settings.traceSystem = level == "system";
        settings.traceCrash = level == "crash";
    }
    settings.debugFree = debug != nullptr && std::strstr(debug, "free") != nullptr;
    settings.debugOwnership = debug != nullptr && std::strstr(debug, "ownership") != nullptr;
    settings.debugKeepAlive = debug != nullptr && std::strstr(debug, "keepalive") != nullptr;
    std::random_device device;
    while (settings.callablesHash == 0) {
        settings.callablesHash = (std::uint64_t{device()} << 32) ^ std::uint64_t{device()};
    }
    return settings;
}

namespace {
Settings& CurrentSettings() {
    static Settings settings = ReadSettings(std::getenv("GDTRACEBACK"), std::getenv("GDDEBUG"));
    return settings;
}
} // namespace

const Settings& Environment() {
    return CurrentSettings();
}

void ReadEnvironment() {
    Settings& current = CurrentSettings();
    const std::uint64_t seed = current.callablesHash;
    current = ReadSettings(std::getenv("GDTRACEBACK"), std::getenv("GDDEBUG"));
    current.callablesHash = seed;
}

AbortReport Describe(const std::exception_ptr& abort, const Settings& settings) {
    AbortReport report;
    try {
        if (abort) {
            std::rethrow_exception(abort);
        }
        report.message = "unknown abort";
    } catch (const Abort& error) {
        report.message = error.what();
        if (!settings.traceAll && !settings.traceSystem) {
            // The first place outside the binding: where the abort was raised, else the
            // innermost game call it unwound through; the raising place when there is none.
            std::source_location place = error.where();
            if (InBinding(place.function_name())) {
                for (std::size_t index = 0; index < unwound.count; ++index) {
                    if (!InBinding(unwound.places[index].function_name())) {
                        place = unwound.places[index];
                        break;
                    }
                }
            }
            report.function = place.function_name();
            report.file = place.file_name();
            report.line = static_cast<std::int32_t>(place.line());
        }
    } catch (const std::exception& error) {
        report.message = error.what();
    } catch (...) {
        report.message = "unknown abort";
    }
    if (settings.traceAll || settings.traceSystem) {
        report.message += '\n';
        report.message += StackText();
        report.function = "gdextension.recovery";
        report.file = "err";
        report.line = 18;
    }
    return report;
}

void SetReportSink(ReportSink replacement) noexcept {
    sink.store(replacement != nullptr ? replacement : &SendToEngineLog);
}

void Send(const AbortReport& report) {
    sink.load()(report);
}

void ReportCurrentAbort() noexcept {
    try {
        Send(Describe(std::current_exception(), Environment()));
    } catch (...) {
        std::fputs("ERROR: an abort report could not be built\n", stderr);
    }
    unwound.count = 0;
}

} // namespace gd::cleanup
