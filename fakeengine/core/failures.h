// Strictness reports: every misuse the stand-in detects goes through here, named and counted.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fakeengine {

enum class FailureMode {
    Record, // keep the message for the test fixture to assert on
    Abort,  // print the message and end the process with a non-zero status
};

class Failures {
public:
    void set_mode(FailureMode mode) noexcept { mode_ = mode; }
    FailureMode mode() const noexcept { return mode_; }

    void report(std::string message);
    std::vector<std::string> messages() const;
    std::size_t count() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    FailureMode mode_ = FailureMode::Record;
};

// The failure list of the running engine (or of the process when none runs).
Failures& failures() noexcept;

// Reports one strictness failure; `function` is the interface function or method that saw it.
void fail(std::string_view function, std::string_view message);

// Reports that an interface function or method the library reached has no behaviour here yet.
void not_implemented(std::string_view what);

} // namespace fakeengine
