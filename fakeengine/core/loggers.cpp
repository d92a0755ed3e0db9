// Custom loggers: OS.add_logger and OS.remove_logger, and the report of each error and warning
// to every registered logger through its _log_error virtual.
#include "core/classdb.h"
#include "core/engine.h"
#include "core/variant_ops.h"

#include <algorithm>
#include <cstdint>

namespace fakeengine {

namespace {

// The engine's Logger.ErrorType of a log entry, or -1 for entries that are no error report.
std::int64_t ErrorType(const LogEntry& entry) {
    if (entry.kind == "error") {
        return 0;
    }
    if (entry.kind == "warning") {
        return 1;
    }
    if (entry.kind == "script error") {
        return 2;
    }
    if (entry.kind == "shader error") {
        return 3;
    }
    return -1;
}

// A logger that reports an error of its own is not called again for it, as the engine does.
thread_local bool reporting = false;

} // namespace

void install_logger_methods(Engine& engine) {
    engine.define("OS", "add_logger",
                  [](MethodCall& call) { call.engine.add_logger(call.object(0)); });
    engine.define("OS", "remove_logger",
                  [](MethodCall& call) { call.engine.remove_logger(call.object(0)); });
}

void Engine::add_logger(Object* logger) {
    if (logger == nullptr) {
        fail("OS.add_logger", "Parameter \"p_logger\" is null.");
        return;
    }
    object_reference(logger);
    std::lock_guard lock(loggers_mutex_);
    loggers_.push_back(logger);
}

void Engine::remove_logger(Object* logger) {
    {
        std::lock_guard lock(loggers_mutex_);
        const auto found = std::find(loggers_.begin(), loggers_.end(), logger);
        if (found == loggers_.end()) {
            return;
        }
        loggers_.erase(found);
    }
    object_unreference(logger, "OS.remove_logger");
}

void Engine::release_loggers() {
    std::vector<Object*> held;
    {
        std::lock_guard lock(loggers_mutex_);
        held.swap(loggers_);
    }
    for (Object* logger : held) {
        object_unreference(logger, "logger release");
    }
}

void Engine::report_to_loggers(const LogEntry& entry) {
    const std::int64_t error_type = ErrorType(entry);
    if (error_type < 0 || reporting) {
        return;
    }
    std::vector<Object*> held;
    {
        // Each held for the report, so a logger removed meanwhile lives until it is told.
        std::lock_guard lock(loggers_mutex_);
        held = loggers_;
        for (Object* logger : held) {
            object_reference(logger);
        }
    }
    if (held.empty()) {
        return;
    }
    reporting = true;
    constexpr Function function = "Logger._log_error";
    // The engine's pointer-call layouts: texts as Strings, integers in 64 bits, the flag as one
    // byte and the script backtraces as an Array (empty: the stand-in runs no scripts).
    void* function_name = nullptr;
    void* file = nullptr;
    void* code = nullptr;
    void* rationale = nullptr;
    string_make(&function_name, from_utf8(entry.function), function);
    string_make(&file, from_utf8(entry.file), function);
    string_make(&code, from_utf8(entry.description), function);
    string_make(&rationale, from_utf8(entry.message), function);
    const std::int64_t line = entry.line;
    const std::uint8_t editor_notify = 0;
    void* backtraces = nullptr;
    array_make(&backtraces, function);
    const void* arguments[] = {&function_name, &file,          &line,       &code,
                               &rationale,     &editor_notify, &error_type, &backtraces};
    for (Object* logger : held) {
        call_virtual(*logger, "_log_error", arguments, nullptr);
        object_unreference(logger, function);
    }
    native_destroy(ArrayType, &backtraces, function);
    string_destroy(&rationale, function);
    string_destroy(&code, function);
    string_destroy(&file, function);
    string_destroy(&function_name, function);
    reporting = false;
}

} // namespace fakeengine
