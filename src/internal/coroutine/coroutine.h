// A stackful coroutine: a body on a stack of its own that runs only while someone resumes it, on
// the resumer's thread, and can suspend from any depth of nested calls.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace gd::coroutine {

class Coroutine {
public:
    using Body = std::function<void(Coroutine&)>;

    struct Step {
        bool value = false;   // what the body handed to Yield (false when it ended)
        bool running = false; // the body is suspended and can be resumed again
    };

    explicit Coroutine(Body body, std::size_t stackSize = 4u << 20);
    Coroutine(const Coroutine&) = delete;
    Coroutine& operator=(const Coroutine&) = delete;
    // A suspended body is unwound first, so its destructors run.
    ~Coroutine();

    // Runs the body until its next Yield or its end. A finished body returns {false, false} at
    // once. Must not be called from inside the body itself.
    Step Resume();

    // Inside the body: suspends it and hands value to Resume; returns when resumed again.
    void Yield(bool value);

    // Inside the body: ends it for good (unwinding its frames); the resumer gets {false, false}.
    [[noreturn]] void Stop();

    bool Finished() const noexcept;
    // True while the body is running (only on the resumer's thread).
    bool Inside() const noexcept;

    struct Context; // the switching state, opaque outside the implementation

private:
    std::unique_ptr<Context> context_;
};

} // namespace gd::coroutine
