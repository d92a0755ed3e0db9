// The connection flag's one instance.
#include "pkg/api/api.h"

#include <atomic>

namespace pkg::api {

namespace {
// Written on the main thread; atomic so a loader thread reading it never races.
std::atomic<bool> online_flag{false};
} // namespace

bool online() noexcept {
    return online_flag.load(std::memory_order_relaxed);
}

void SetOnline() noexcept {
    online_flag.store(true, std::memory_order_relaxed);
}

void SetOffline() noexcept {
    online_flag.store(false, std::memory_order_relaxed);
}

} // namespace pkg::api
