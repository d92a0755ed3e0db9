// Library functions as engine Callables, for connecting to engine signals and inspector buttons.
#pragma once

#include "pkg/nodes/value.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pkg::nodes {

// An engine Callable variant that runs `function`, ignoring the engine's arguments.
Value MakeCallable(std::function<void()> function, std::string name);
// The same for a function of one text argument (a signal passing a name or a path).
Value MakeTextCallable(std::function<void(const std::string&)> function, std::string name);
// The same for the signals of controls: an index (item_selected), a state (toggled) and a
// number (value_changed), each converted by the engine's own rules before the function runs.
Value MakeIntCallable(std::function<void(std::int64_t)> function, std::string name);
Value MakeBoolCallable(std::function<void(bool)> function, std::string name);
Value MakeFloatCallable(std::function<void(double)> function, std::string name);

} // namespace pkg::nodes
