// C++ functions as Functions that cross to the engine as Callables checked against the engine's
// arguments, and function values (std::function) as the values of members and parameters. What
// game code makes callbacks with, without the table and engine side of variant/Callable/engine.h.
#pragma once

#include "internal/convert/callable.h"
#include "variant/Callable/Callable.h"
#include "variant/Callable/engine.h"

#include <string>
#include <type_traits>
#include <utility>

namespace gd::Callable {

// `function` as a Function owning one engine Callable, so a connect and a later is_connected or
// disconnect see the same callable; its parameter types are checked against the engine's
// arguments. A last parameter of std::vector<gd::Any> takes any further arguments.
template <typename F>
requires detail::Invocable<std::decay_t<F>>
    Function Checked(F&& function, std::string name = "<native callable>") {
    return Keep(NewCallable(std::forward<F>(function), std::move(name)));
}

} // namespace gd::Callable
