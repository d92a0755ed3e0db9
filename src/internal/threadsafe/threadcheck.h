// Which thread counts as the engine's main thread. None does until the first frame records it.
#pragma once

namespace gd::threadsafe {

// Makes the calling thread the main thread.
void RecordMainThread() noexcept;

// Forgets the recorded thread, so no thread counts as the main thread (unload and tests).
void ForgetMainThread() noexcept;

// True on the recorded main thread; false everywhere before the first record.
bool IsMainThread() noexcept;

} // namespace gd::threadsafe
