// The main-thread record: the address of a thread-local marker identifies a live thread cheaply.
#include "internal/threadsafe/threadcheck.h"

#include <atomic>

namespace gd::threadsafe {
namespace {

thread_local char marker;
std::atomic<const void*> mainThread{nullptr};

} // namespace

void RecordMainThread() noexcept {
    mainThread.store(&marker, std::memory_order_release);
}

void ForgetMainThread() noexcept {
    mainThread.store(nullptr, std::memory_order_release);
}

bool IsMainThread() noexcept {
    return mainThread.load(std::memory_order_acquire) == &marker;
}

} // namespace gd::threadsafe
