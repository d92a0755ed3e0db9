// A queue of calls posted from any thread and run later on the main thread. Calls run without the
// queue's lock held, so a call may defer another (it runs at the next drain); a call that aborts
// is reported and the others still run, each exactly once.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace gd::threadsafe {

class Deferred {
public:
    using Call = std::function<void()>;
    // Told about a call that threw; the default writes the message to standard error.
    using Report = void (*)(const char* message);

    void Defer(Call call);

    // Runs every call queued before this drain began, in queue order. Returns how many ran.
    std::size_t Drain();

    std::size_t Size() const;

    void SetReport(Report report) noexcept { report_ = report; }

private:
    mutable std::mutex mutex_;
    std::vector<Call> queue_;
    std::vector<Call> running_; // reused between drains, so draining allocates nothing new
    Report report_ = nullptr;
};

} // namespace gd::threadsafe
