// Context switching for the coroutine: ucontext on POSIX, fibers on Windows.
#include "internal/coroutine/coroutine.h"

#include <cstdint>
#include <cstdio>
#include <exception>

#ifdef _WIN32
#include <windows.h>
// windows.h defines Yield as a macro, which would rewrite the coroutine's member.
#undef Yield
#else
#include <ucontext.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
// Runs a body on a separate stack and moves control between it and whoever resumes it. The first
// Resume creates the stack or fiber and enters through Enter and RunBody; later ones continue
// inside the Yield that suspended the body. Both sides share the Context: Yield leaves its value
// in lastValue before switching out, and Resume reads it after switching back. Stop and the
// destructor end a body by throwing Unwind on its own stack, which RunBody catches.
#define GD_ASAN_FIBERS 1
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define GD_TSAN_FIBERS 1
#endif

namespace gd::coroutine {
namespace {

#ifdef _WIN32
// The calling thread as a fiber, converting it on first use.
void* CurrentFiber() {
    if (!IsThreadAFiber()) {
        // SwitchToFiber may only be called from a fiber, so a plain thread has to be converted
        // before its first switch.
        return ConvertThreadToFiber(nullptr);
    }
    // The header's inline read of the thread block trips a false array-bounds warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    return GetCurrentFiber();
#pragma GCC diagnostic pop
}
#endif

// Thrown inside the body to unwind it when it is stopped or destroyed while suspended.
struct Unwind {};

} // namespace

struct Coroutine::Context {
    Coroutine* owner = nullptr;
    Body body;
    std::size_t stackSize = 0;
    bool started = false;
    bool finished = false;
    // True from just before SwitchIn until control is back in Resume. It makes a nested Resume
    // return at once and a Yield from outside do nothing.
    bool inside = false;
    bool unwinding = false; // set by the destructor to make the suspended Yield throw
    bool lastValue = false;
#ifdef _WIN32
    void* fiber = nullptr;
    void* caller = nullptr;
#else
    std::unique_ptr<char[]> stack;
    ucontext_t self{};
    ucontext_t caller{};
#endif
#if GD_ASAN_FIBERS
    void* fakeStack = nullptr;
    // The resumer's stack bounds, refreshed on every entry to the body, because SwitchOut must
    // tell the sanitizer which stack it is returning to.
    const void* callerBottom = nullptr;
    std::size_t callerSize = 0;
#endif
#if GD_TSAN_FIBERS
    void* tsanSelf = nullptr;
    void* tsanCaller = nullptr;
#endif

    // No frame below this one could handle an exception, so all of them stop here. Unwind is the
    // normal end of a stopped body and stays silent; others are printed to stderr and also end the
    // body.
    void RunBody() noexcept {
        try {
            body(*owner);
        } catch (const Unwind&) {
        } catch (const std::exception& error) {
            std::fprintf(stderr, "coroutine: uncaught exception: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "coroutine: uncaught exception\n");
        }
        // Both fields are set before the last switch because nothing after it runs. Clearing
        // lastValue keeps an earlier Yield(true) from showing up in the final step.
        finished = true;
        lastValue = false;
        SwitchOut(true);
    }

    // From the resumer into the body.
    void SwitchIn() {
#if GD_ASAN_FIBERS
        void* save = nullptr;
#ifndef _WIN32
        __sanitizer_start_switch_fiber(&save, stack.get(), stackSize);
#endif
#endif
#if GD_TSAN_FIBERS
        tsanCaller = __tsan_get_current_fiber();
        __tsan_switch_to_fiber(tsanSelf, 0);
#endif
#ifdef _WIN32
        caller = CurrentFiber();
        SwitchToFiber(fiber);
#else
        swapcontext(&caller, &self);
#endif
#if GD_ASAN_FIBERS
        __sanitizer_finish_switch_fiber(save, nullptr, nullptr);
#endif
    }

    // From the body back to the resumer. When the body has finished, it never comes back.
    void SwitchOut(bool last) {
#if GD_ASAN_FIBERS
        // A null save pointer tells AddressSanitizer that this stack is being left for good, so
        // its fake stack can be released.
        void** save = last ? nullptr : &fakeStack;
        __sanitizer_start_switch_fiber(save, callerBottom, callerSize);
#else
        (void)last;
#endif
#if GD_TSAN_FIBERS
        __tsan_switch_to_fiber(tsanCaller, 0);
#endif
#ifdef _WIN32
        SwitchToFiber(caller);
#else
        swapcontext(&self, &caller);
#endif
#if GD_ASAN_FIBERS
        __sanitizer_finish_switch_fiber(fakeStack, &callerBottom, &callerSize);
#endif
    }

    // First entry on the new stack.
    void Enter() noexcept {
#if GD_ASAN_FIBERS
        __sanitizer_finish_switch_fiber(nullptr, &callerBottom, &callerSize);
#endif
        RunBody();
    }
};

#ifdef _WIN32
static void CALLBACK FiberEntry(void* parameter) {
    static_cast<Coroutine::Context*>(parameter)->Enter();
}
#else
static void ContextEntry(unsigned int high, unsigned int low) {
    // makecontext passes int arguments, so the pointer arrives in two halves. For example, high
    // 0x7f12 and low 0x34567890 give 0x7f1234567890.
    const auto address =
        (static_cast<std::uintptr_t>(high) << 32) | static_cast<std::uintptr_t>(low);
    reinterpret_cast<Coroutine::Context*>(address)->Enter();
}
#endif

Coroutine::Coroutine(Body body, std::size_t stackSize) : context_(std::make_unique<Context>()) {
    // The back pointer stays valid because a Coroutine can be neither copied nor moved.
    context_->owner = this;
    context_->body = std::move(body);
    context_->stackSize = stackSize;
}

Coroutine::~Coroutine() {
    Context& context = *context_;
    // Only a suspended body has frames left to unwind. With unwinding set, this Resume makes the
    // pending Yield throw, and control returns here once RunBody has finished. It must happen
    // before the stack or fiber is freed.
    if (context.started && !context.finished && !context.inside) {
        context.unwinding = true;
        Resume();
    }
#ifdef _WIN32
    if (context.fiber) {
        DeleteFiber(context.fiber);
    }
#endif
#if GD_TSAN_FIBERS
    if (context.tsanSelf) {
        __tsan_destroy_fiber(context.tsanSelf);
    }
#endif
}

Coroutine::Step Coroutine::Resume() {
    Context& context = *context_;
    if (context.finished || context.inside) {
        return {false, false};
    }
    if (!context.started) {
        context.started = true;
#ifdef _WIN32
        context.fiber = CreateFiber(context.stackSize, &FiberEntry, &context);
        if (!context.fiber) {
            // Without a fiber the body can never run; marking it finished makes later calls return
            // at once and keeps the destructor from resuming it.
            context.finished = true;
            return {false, false};
        }
#else
        context.stack = std::make_unique<char[]>(context.stackSize);
        // makecontext needs a context already filled in by getcontext, with its stack and link set
        // beforehand.
        getcontext(&context.self);
        context.self.uc_stack.ss_sp = context.stack.get();
        context.self.uc_stack.ss_size = context.stackSize;
        // No successor context is needed, since RunBody switches out explicitly and the entry
        // function never returns.
        context.self.uc_link = nullptr;
        const auto address = reinterpret_cast<std::uintptr_t>(&context);
        makecontext(&context.self, reinterpret_cast<void (*)()>(&ContextEntry), 2,
                    static_cast<unsigned int>(address >> 32),
                    static_cast<unsigned int>(address & 0xffffffffu));
#endif
#if GD_TSAN_FIBERS
        context.tsanSelf = __tsan_create_fiber(0);
#endif
    }
    context.inside = true;
    context.SwitchIn();
    context.inside = false;
    // A body that calls Yield(true) and then ends gives {true, true} first and {false, false} on
    // the next Resume.
    return {context.lastValue, !context.finished};
}

void Coroutine::Yield(bool value) {
    Context& context = *context_;
    if (!context.inside) {
        return;
    }
    context.lastValue = value;
    context.SwitchOut(false);
    // Checked after the switch back, so the throw starts in the suspended frame and runs the
    // destructors of the whole body. A catch (...) in the body has to rethrow, or the unwinding
    // stops there.
    if (context.unwinding) {
        throw Unwind{};
    }
}

void Coroutine::Stop() {
    // Relies on RunBody being further up the stack, so it may only be called from inside the body.
    throw Unwind{};
}

bool Coroutine::Finished() const noexcept {
    return context_->finished;
}

bool Coroutine::Inside() const noexcept {
    return context_->inside;
}

} // namespace gd::coroutine
