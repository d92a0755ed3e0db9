// Reports to the engine's log: an error value with the position of the code that raised it, and
// a warning made of library values.
#pragma once

#include "internal/base/result.h"
#include "internal/convert/convert.h"

#include <array>
#include <source_location>
#include <span>

namespace gd::classdb::Engine {

inline constexpr std::size_t kMostWarningValues = 15;

// Reports the error with its text as the message and the caller's function, file and line; a
// caller without a known position falls back to the engine's push_error with the text alone.
void Raise(const gd::Error& error, std::source_location where = std::source_location::current());

// Sends engine variants to push_warning as one warning; the caller keeps them.
void RaiseWarningVariants(std::span<const convert::Owned> values);

// One warning of any library values, each crossing as an engine variant in order.
template <convert::Convertible... Values>
void RaiseWarning(const Values&... values) {
    const std::array<convert::Owned, sizeof...(Values)> owned{
        convert::Traits<Values>::Put(values)...};
    RaiseWarningVariants(owned);
}

// The engine utility functions, looked up at the first report after each load (tests).
bool PrintSetupDone() noexcept;

// Whether the engine runs as the editor (Engine.is_editor_hint); false until Engine's methods
// are linked.
bool IsEditorHint();

} // namespace gd::classdb::Engine
