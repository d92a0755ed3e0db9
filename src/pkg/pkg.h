// The game's root package: the root registration function run as the start-up hook, and the
// helper every package's own registration uses to register its classes in order.
#pragma once

#include "internal/gdclass/gdclass.h"
#include "internal/result.h"

namespace pkg {

// Registers each class in the order given, stopping at the first refusal, which it returns.
template <typename... Classes>
gd::Result<void> RegisterInOrder() {
    gd::Result<void> status;
    const auto add = [&status]<typename Class>() {
        gd::Result<gd::gdextension::ExtensionClassID> registered = gd::gdclass::Register<Class>();
        if (!registered) {
            status = std::move(registered).error();
            return false;
        }
        return true;
    };
    (void)(add.template operator()<Classes>() && ...);
    return status;
}

// Registers every game class, package by package in the game's fixed order. A package whose
// registration is refused stops the rest; the refusal is logged at Error level with the
// package's name, and nothing after it is registered. Returns the refusal for callers that
// want it (the start-up hook ignores it: the log line is the report).
gd::Result<void> Init();

// Puts Init into the start-up hooks as the game's registration step. Done at load; tests
// that reset the hooks repeat it.
void Install() noexcept;

} // namespace pkg
