// The deferred-call queue: swap the queue out under the lock, run it outside.
#include "internal/threadsafe/deferred.h"

#include <cstdio>
#include <exception>

namespace gd::threadsafe {

void Deferred::Defer(Call call) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(call));
}

std::size_t Deferred::Drain() {
    std::vector<Call> calls;
    {
        std::lock_guard lock(mutex_);
        calls.swap(running_);
        calls.swap(queue_);
    }
    const auto tell = [this](const char* message) {
        if (report_) {
            report_(message);
        } else {
            std::fprintf(stderr, "deferred call failed: %s\n", message);
        }
    };
    for (Call& call : calls) {
        try {
            if (call) {
                call();
            }
        } catch (const std::exception& error) {
            tell(error.what());
        } catch (...) {
            tell("unknown exception");
        }
    }
    const std::size_t ran = calls.size();
    calls.clear();
    {
        std::lock_guard lock(mutex_);
        if (running_.capacity() < calls.capacity()) {
            running_.swap(calls);
        }
    }
    return ran;
}

std::size_t Deferred::Size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

} // namespace gd::threadsafe
