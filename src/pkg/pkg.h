// The game's root package: the root registration function run as the start-up hook, and the
// helper every package's own registration uses to register its classes in order.
#pragma once

#include "internal/base/result.h"
#include "internal/gdclass/gdclass.h"

#include <initializer_list>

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

// One registration step: a package's Init, or RegisterInOrder of some of its classes.
using RegistrationStep = gd::Result<void> (*)();

// Runs the steps in the order given, stopping at the first refusal, which it returns. A package
// lists one step a row (`&RegisterInOrder<player::GoPlayer>,`), so a row is added in its place
// without touching its neighbours.
inline gd::Result<void> RunInOrder(std::initializer_list<RegistrationStep> steps) {
    for (const RegistrationStep step : steps) {
        GD_TRY(step());
    }
    return {};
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
