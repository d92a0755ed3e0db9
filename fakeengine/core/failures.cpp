// Strictness reports: recorded for fixtures, or fatal for the host executable.
#include "core/failures.h"

#include <cstdio>
#include <cstdlib>

namespace fakeengine {

// Prints each message to standard error, then either ends the process or appends it to a
// mutex-guarded list that callers count, copy or clear; fail and not_implemented only build the
// text and pass it here.
void Failures::report(std::string message) {
    std::fprintf(stderr, "fakeengine: %s\n", message.c_str());
    std::fflush(stderr);
    if (mode_ == FailureMode::Abort) {
        // Skips destructors and atexit handlers, so no clean-up code runs after the failure.
        std::_Exit(3);
    }
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
}

std::vector<std::string> Failures::messages() const {
    std::lock_guard lock(mutex_);
    // The copy is made under the lock, so later reports cannot disturb a caller's iteration.
    return messages_;
}

std::size_t Failures::count() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

void Failures::clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}

Failures& failures() noexcept {
    static Failures process_failures;
    return process_failures;
}

void fail(std::string_view function, std::string_view message) {
    std::string text;
    // The extra 2 is for the ": " separator.
    text.reserve(function.size() + message.size() + 2);
    text.append(function).append(": ").append(message);
    failures().report(std::move(text));
}

void not_implemented(std::string_view what) {
    fail(what, "not implemented in the stand-in engine");
}

} // namespace fakeengine
