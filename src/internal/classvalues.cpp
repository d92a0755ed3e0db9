// Callables and signals at the wrapper seam, kept out of line: their crossings need the
// callable table and the signal handles, which the wrapper headers need not see.
#include "internal/classvalues.h"

#include "internal/convert/callable.h"
#include "internal/convert/convert.h"
#include "internal/convert/engine.h"
#include "variant/Callable/engine.h"
#include "variant/Signal/engine.h"

#include <optional>

namespace gd::internal {

CallableArgument::CallableArgument(const Callable::Function& function) {
    if (function.IsNil()) {
        return; // the null Callable
    }
    if (const gdextension::Callable* kept = Callable::KeptCallable(function)) {
        raw_ = *kept;
        return;
    }
    if (std::optional<gdextension::Callable> engine = convert::EngineCallableOf(function)) {
        raw_ = *engine;
        owned_ = true;
        return;
    }
    // The table entry lives while the engine holds a copy; ours is dropped after the call.
    raw_ = Callable::NewComparableCallable(function).Release();
    owned_ = true;
}

CallableArgument::~CallableArgument() {
    if (owned_) {
        convert::DestroyNative(gd::Type::Callable, &raw_);
    }
}

Callable::Function CallableResult(gdextension::Callable& returned) {
    struct Owned {
        gdextension::Callable& raw;
        ~Owned() {
            if (raw.raw[0] != 0 || raw.raw[1] != 0) {
                convert::DestroyNative(gd::Type::Callable, &raw);
                raw = {};
            }
        }
    } owned{returned};
    return Callable::FromEngine(returned);
}

SignalWords SignalArgument(const Signal::Any& signal) {
    if (signal.IsNull()) {
        return {};
    }
    return pointers::Get(Signal::InternalSignal(signal));
}

Signal::Any SignalResult(SignalWords& returned) {
    if (returned == SignalWords{}) {
        return {};
    }
    return convert::OwnedSignal(std::exchange(returned, {}));
}

} // namespace gd::internal
