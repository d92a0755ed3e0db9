// Staged linking: builtin methods and constructors at the core level, engine-class method tables
// at the scene level, editor-only tables at the editor level, all forgotten at unload.
#pragma once

#include "api/builtin_methods.h"
#include "internal/gdextension/types.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace gd::linking {

// Runs the stage of that level once per start; levels 1 and beyond 3 do nothing.
void Init(std::int32_t level);

// Forgets every table, hook and stage so the next start links again. The pointers belong to one
// load of the engine and must not survive it.
void Unlink() noexcept;

// Puts Init and Unlink into the start-up hooks and the link reports into the wrapper seam. Done
// at load; tests repeat it after resetting start-up.
void Install() noexcept;

bool LinkedCore() noexcept;
bool Linked() noexcept;
bool LinkedEditor() noexcept;

// Steps run at the end of the scene stage, in order; a step added while they run waits for the
// next start.
std::vector<std::function<void()>>& Links();

// True for the engine classes that exist only in the editor.
bool IsEditorOnlyClass(std::string_view class_name) noexcept;

// The linked builtin method, or null when it is unlinked or the engine lacks it.
gdextension::PtrBuiltInMethod BuiltinMethod(std::string_view type,
                                            std::string_view method) noexcept;
// The hash the API description gives a builtin method, or 0 when it lists none: the few
// builtin look-ups made outside the linked tables take theirs from here.
std::int64_t BuiltinMethodHash(std::string_view type, std::string_view method) noexcept;
// The linked constructor number `index` of a builtin type, or null.
gdextension::PtrConstructor BuiltinConstructor(std::string_view type, std::int32_t index) noexcept;

// Asks the engine for each method of `methods` on the builtin type `type` into `slots` (same
// length); one the engine lacks stays null and is reported by name. Returns how many are missing.
std::size_t LinkBuiltinMethods(std::string_view type,
                               std::span<const api::BuiltinMethodInfo> methods,
                               std::span<gdextension::PtrBuiltInMethod> slots);

} // namespace gd::linking
