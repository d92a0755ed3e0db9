// Brackets every callback from the engine: when the outermost one returns on the main thread the
// deferred-call ring is flushed, so no buffered call outlives the values it points at, and at the
// end of every callback the object-reference epoch ends, views of engine memory lent for it are
// invalidated and the registered hooks run.
#pragma once

namespace gd::gdreference {

class CallbackScope {
public:
    CallbackScope() noexcept;
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
    ~CallbackScope();
};

// Adds a function run at the end of every callback (for example, to invalidate views of engine
// memory lent for the callback). At most eight; returns false when full.
bool OnCallbackEnd(void (*hook)()) noexcept;

// Callbacks currently open on the calling thread.
int CallbackDepth() noexcept;

} // namespace gd::gdreference
