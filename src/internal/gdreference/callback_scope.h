// Brackets every callback from the engine: when the outermost one returns on the main thread the
// deferred-call ring is flushed, so no buffered call outlives the values it points at, and at the
// end of every callback the object-reference epoch ends and the registered hooks run. Engine
// memory lent to the callback stays usable, on its thread, until the callback itself returns.
#pragma once

#include "internal/gdmemory/lending.h"

namespace gd::gdreference {

class CallbackScope {
public:
    CallbackScope() noexcept;
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
    ~CallbackScope();

private:
    // Closed after the body of the destructor, so the flush and the hooks still run inside it.
    gdmemory::Lending lending_;
};

// Adds a function run at the end of every callback. At most eight; returns false when full.
bool OnCallbackEnd(void (*hook)()) noexcept;

// Callbacks currently open on the calling thread.
int CallbackDepth() noexcept;

} // namespace gd::gdreference
