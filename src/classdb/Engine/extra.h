// Reports to the engine's log: an error value with the position of the code that raised it, and
// a warning made of library values.
#pragma once

#include "internal/base/result.h"
#include "internal/convert/convert.h"

#include <source_location>
#include <span>
#include <vector>

namespace gd::classdb::Engine {

inline constexpr std::size_t kMostWarningValues = 15;

// Reports the error with its text as the message and the caller's function, file and line; a
// caller without a known position falls back to the engine's push_error with the text alone.
void Raise(const gd::Error& error, std::source_location where = std::source_location::current());

// Sends engine variants (taken over and destroyed here) to push_warning as one warning.
void RaiseWarningVariants(std::span<convert::Raw> values);

// One warning of any library values, each crossing as an engine variant in order.
template <convert::Convertible... Values>
void RaiseWarning(const Values&... values) {
    std::vector<convert::Raw> raws;
    raws.reserve(sizeof...(Values));
    (raws.push_back(convert::Traits<Values>::Put(values)), ...);
    RaiseWarningVariants(raws);
}

// The engine utility functions, looked up at the first report after each load (tests).
bool PrintSetupDone() noexcept;

// Whether the engine runs as the editor (Engine.is_editor_hint); false until Engine's methods
// are linked.
bool IsEditorHint();

} // namespace gd::classdb::Engine
