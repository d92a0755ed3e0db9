// Failure reports at the engine boundary.
#include "internal/gdextension/report.h"

#include "internal/base/abort.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/engine.h"

#include <cstdio>
#include <exception>
#include <string>

namespace gd::gdextension {

// Tries the engine's log first; a missing operation or an exception from the log leads to the
// standard error print below.
void ReportError(std::string_view message, std::string_view function, std::string_view file,
                 int line) noexcept {
    try {
        // All three operations must be set; if even one is null, the log call is skipped.
        if (engine.print_error_with_message != nullptr && engine.mem_alloc != nullptr &&
            engine.mem_free != nullptr) {
            gd_log_error(message, {}, function, file, line, 1);
            return;
        }
    } catch (...) {
        // The log itself failed; standard error below still gets the report.
    }
    // A string_view need not end in a zero byte, so each length is passed as the precision.
    std::fprintf(stderr, "ERROR: %.*s\n   at: %.*s (%.*s:%d)\n", static_cast<int>(message.size()),
                 message.data(), static_cast<int>(function.size()), function.data(),
                 static_cast<int>(file.size()), file.data(), line);
}

void ReportCurrentException(std::string_view context) noexcept {
    try {
        // Rethrows the exception in flight to sort it by type; with none in flight this would
        // terminate the process.
        throw;
    } catch (const Abort& abort) {
        // An Abort carries its own source location, so `context` goes unused here.
        ReportError(abort.what(), abort.where().function_name(), abort.where().file_name(),
                    static_cast<int>(abort.where().line()));
    } catch (const std::exception& exception) {
        ReportError(exception.what(), context, {}, 0);
    } catch (...) {
        ReportError("unknown exception", context, {}, 0);
    }
}

void ReportMissingHandler(std::string_view handler) noexcept {
    try {
        // Building the text may allocate and throw; the catch then reports a fixed literal
        // instead.
        std::string message = "no handler is set for ";
        message += handler;
        ReportError(message, handler, {}, 0);
    } catch (...) {
        ReportError("no handler is set", handler, {}, 0);
    }
}

} // namespace gd::gdextension
