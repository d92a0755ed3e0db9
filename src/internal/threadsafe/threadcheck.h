// Which thread counts as the engine's main thread. None does until the first frame records it.
#pragma once

#include <atomic>

namespace gd::threadsafe {

namespace detail {

// Elsewhere: the address of a thread-local marker, which costs a call.
const void* CurrentThreadMarker() noexcept;

// The calling thread's thread pointer: the processor register the system keeps pointing at the
// thread's own control block, so it is distinct for every live thread and stays the same for a
// thread's whole life. Reading it takes one instruction and no thread-local look-up, which in a
// library the engine loads at run time would be a call. Volatile: code resumed on another thread
// (a coroutine) must read it again, not reuse an earlier value.
inline const void* CurrentThread() noexcept {
    const void* self = nullptr;
#if defined(__x86_64__) && (defined(__linux__) || defined(__FreeBSD__))
    asm volatile("mov %%fs:0, %0" : "=r"(self));
#elif defined(__x86_64__) && defined(_WIN32)
    asm volatile("mov %%gs:0x30, %0" : "=r"(self)); // the thread information block's own address
#elif defined(__aarch64__)
    asm volatile("mrs %0, tpidr_el0" : "=r"(self));
#else
    self = CurrentThreadMarker();
#endif
    return self;
}

// The main thread's thread pointer, or null. Written once at the first frame (and cleared at
// unload); read by every engine call.
inline std::atomic<const void*> mainThread{nullptr};

} // namespace detail

// Makes the calling thread the main thread.
void RecordMainThread() noexcept;

// Forgets the recorded thread, so no thread counts as the main thread (unload and tests).
void ForgetMainThread() noexcept;

// True on the recorded main thread; false everywhere before the first record. Inline, so an
// engine call asks without a call of its own.
inline bool IsMainThread() noexcept {
    return detail::mainThread.load(std::memory_order_acquire) == detail::CurrentThread();
}

} // namespace gd::threadsafe
