// The callback bracket: depth per thread, ring flush at the outermost exit, epoch end and hooks.
#include "internal/gdreference/callback_scope.h"

#include "internal/gdreference/gdreference.h"
#include "internal/ring/ring.h"

#include <atomic>
#include <cstdio>
#include <exception>

namespace gd::gdreference {
namespace {

// Counts open scopes per thread: a callback entered from inside another sees 2 at its exit and
// skips the flush.
thread_local int depth = 0;
constexpr int kHooks = 8;
std::atomic<void (*)()> hooks[kHooks] = {};

} // namespace

CallbackScope::CallbackScope() noexcept {
    ++depth;
}

CallbackScope::~CallbackScope() {
    // Tested before the decrement, so CallbackDepth still reports 1 during the flush.
    if (depth == 1) {
        // Destructors are noexcept by default, so an escaping exception would terminate the
        // process.
        try {
            ring::FlushBeforeCall();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "deferred calls failed at the end of a callback: %s\n",
                         error.what());
        } catch (...) {
            std::fputs("deferred calls failed at the end of a callback\n", stderr);
        }
    }
    --depth;
    // On the main thread, hooks already run in the new epoch and look borrowed references up
    // again.
    Barrier();
    for (auto& hook : hooks) {
        if (auto function = hook.load()) {
            function();
        }
    }
}

bool OnCallbackEnd(void (*hook)()) noexcept {
    for (auto& slot : hooks) {
        // Reset per slot, because a failed exchange overwrites it with the hook found there.
        void (*expected)() = nullptr;
        if (slot.compare_exchange_strong(expected, hook)) {
            return true;
        }
    }
    return false;
}

int CallbackDepth() noexcept {
    return depth;
}

} // namespace gd::gdreference
