// The one registrar that turns a class description into the engine's class database.
#pragma once

#include "internal/base/result.h"
#include "internal/gdclass/description.h"
#include "internal/gdclass/instance.h"
#include "internal/gdextension/values.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace gd::gdclass {

// Registers the class with the engine: class, its own constants and static methods, properties
// (ungrouped first, then each group in first-appearance order) with the constants of their
// enumeration types, signals, methods in byte order of their operation names. A class
// whose game-class parent is not registered yet is queued (id 0) and registers right after that
// parent; a queued registration that then fails is reported to the engine's error log. Refuses,
// before any engine call, a class registered already, duplicate engine names and members without
// an engine form, so a refusal leaves nothing behind.
Result<gdx::ExtensionClassID> Register(ClassDescription description);

// Warns in the engine's log that a class's Extension names a type the class is not.
void WarnMismatchedExtension();

template <typename T>
Result<gdx::ExtensionClassID> Register() {
    static_assert(std::is_base_of_v<Instance, T>, "a game class derives from Extension");
    if constexpr (requires { typename T::Extended; }) {
        // The engine object's game value is looked up as the named type: a class that is not
        // that type registers all the same, but its values would be read as another type.
        if constexpr (!std::is_base_of_v<typename T::Extended, T>) {
            WarnMismatchedExtension();
        }
    }
    return Register(T::describe());
}

// Runs the registrations queued for the editor level, once, when the engine reaches that level;
// a class with an editor parent asked for after it is never registered.
void RegisterEditorLevel();

// The classes still waiting for a game-class parent that has not registered, as
// "<class> waits for <parent>", in the order they were queued: reported at the end of start-up.
std::vector<std::string> WaitingForParents();

// Removes every registered class from the engine, last registered first.
void UnregisterAll();

// The engine name a member or operation is seen under.
std::string EngineName(std::string_view explicit_name, std::string_view member);

// A signal's engine name and argument names from its name text: the name before the first "(",
// the names after it split at every "," (not trimmed); missing names are "arg1", "arg2", ...
// `defaults` names the positions left unnamed before the numbered defaults take over.
std::pair<std::string, std::vector<std::string>>
SignalNames(std::string_view text, std::size_t argument_count,
            std::span<const std::string> defaults = {});

// The operation name of an engine virtual: lower case, split at every "_", each piece
// title-cased, joined ("_physics_process" gives "PhysicsProcess").
std::string ConvertName(std::string_view engine_virtual);

// Fills the class and instance groups of the callback table; done once at load already.
void InstallCallbacks() noexcept;
} // namespace gd::gdclass
