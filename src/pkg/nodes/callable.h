// Library functions as engine Callables, for connecting to engine signals and inspector buttons.
#pragma once

#include "variant/Callable/Callable.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pkg::nodes {

// A Function that reaches the engine as one engine Callable running `function`, ignoring the
// engine's arguments. Passing it to connect and later to disconnect names the same Callable.
gd::Callable::Function MakeCallable(std::function<void()> function, std::string name);
// The same for a function of one text argument (a signal passing a name or a path).
gd::Callable::Function MakeTextCallable(std::function<void(const std::string&)> function,
                                        std::string name);
// The same for the signals of controls: an index (item_selected), a state (toggled) and a
// number (value_changed), each converted by the engine's own rules before the function runs.
gd::Callable::Function MakeIntCallable(std::function<void(std::int64_t)> function,
                                       std::string name);
gd::Callable::Function MakeBoolCallable(std::function<void(bool)> function, std::string name);
gd::Callable::Function MakeFloatCallable(std::function<void(double)> function, std::string name);

} // namespace pkg::nodes
