// ENet's counted initialisation.
#include "core/enet_library.h"

#include <enet/enet.h>
#include <mutex>

namespace fakeserver {

namespace {
std::mutex hold_mutex;
int holds = 0;
} // namespace

bool enet_acquire() noexcept {
    std::lock_guard lock(hold_mutex);
    // A refused set-up leaves the count at zero, so the next call tries again.
    if (holds == 0 && enet_initialize() != 0) {
        return false;
    }
    ++holds;
    return true;
}

void enet_release() noexcept {
    std::lock_guard lock(hold_mutex);
    // The first test keeps a surplus release from taking the count below zero.
    if (holds > 0 && --holds == 0) {
        enet_deinitialize();
    }
}

} // namespace fakeserver
