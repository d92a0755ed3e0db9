// Engine-backed signals: a handle to an engine Signal (one signal of one engine object) and the
// signal implementation over it, which connects, disconnects, emits and lists in the engine.
#pragma once

#include "internal/pointers/pointers.h"
#include "internal/strings/strings.h"
#include "variant/Signal/Signal.h"

namespace gd::Signal {

struct SignalTag;
// The engine Signal value: two words, variant type 26.
using Handle = gd::pointers::Handle<SignalTag, 2>;

// A new tracked engine Signal for `object` (a raw engine object, null when gone) and the signal
// name; released by the sweep unless used, pinned or freed.
Handle NewSignalOf(void* object, const gd::strings::StringNameHandle& name);
// Ends the handle and destroys the engine Signal; a stale, untracked or zero handle is left alone.
void Free(const Handle& handle) noexcept;

// The signal's engine handle: an engine-backed signal gives its own. Any other (Nil, or a
// library list without an object to live on) aborts with "NewSignalProxy: not implemented" and
// is left as it was.
Handle InternalSignal(const Any& signal);

// A signal value over the engine Signal in `handle`; Nil for the zero handle.
Any FromHandle(const Handle& handle);

// A signal of an engine object by name, as a signal value over a new tracked handle.
Any Of(void* object, const gd::String::Name& name);

// The signal interface over an engine Signal; its whole data is the packed handle in the state.
// Emission off the main thread is queued for the next drain on the main thread.
class SignalProxy final : public API {
public:
    gd::ErrorCode::Code Attach(const State& state, const gd::Callable::Function& function,
                               Flags flags) override;
    Walk Consumers(const State& state) override;
    void Emit(const State& state, std::span<const gd::Any> values) override;
    gd::Any Emitter(const State& state) override;
    gd::String::Unicode Name(const State& state) override;
    void Remove(const State& state, const gd::Callable::Function& function) override;
};

} // namespace gd::Signal
