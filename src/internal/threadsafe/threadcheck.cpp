// The main-thread record.
#include "internal/threadsafe/threadcheck.h"

namespace gd::threadsafe {

namespace {
thread_local char marker;
} // namespace

const void* detail::CurrentThreadMarker() noexcept {
    return &marker;
}

void RecordMainThread() noexcept {
    detail::mainThread.store(detail::CurrentThread(), std::memory_order_release);
}

void ForgetMainThread() noexcept {
    detail::mainThread.store(nullptr, std::memory_order_release);
}

} // namespace gd::threadsafe
