// Reporting failures at the engine boundary: into the engine's log when it can take them.
#pragma once

#include <string_view>

namespace gd::gdextension {

// One error report naming where it came from; falls back to standard error before the engine's
// log function is known. Never throws.
void ReportError(std::string_view message, std::string_view function, std::string_view file,
                 int line) noexcept;

// Reports the exception being handled; for use inside a catch block only. `context` names the
// export or receiver that caught it.
void ReportCurrentException(std::string_view context) noexcept;

// Reports that an export was called while no subsystem had set its handler.
void ReportMissingHandler(std::string_view handler) noexcept;

} // namespace gd::gdextension
