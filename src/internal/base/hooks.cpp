// The start-up sequence's slots, kept below every layer that fills them.
#include "internal/base/hooks.h"

namespace gd::startup {

Hooks& GetHooks() noexcept {
    static Hooks hooks;
    return hooks;
}

std::vector<std::function<void()>>& StartupFunctions() {
    static std::vector<std::function<void()>> functions;
    return functions;
}

std::vector<std::function<void()>>& PostStartupFunctions() {
    static std::vector<std::function<void()>> functions;
    return functions;
}

} // namespace gd::startup
