// The names of the engine interface functions, in the order the entry looks them up.
#pragma once

#include "internal/gdextension/interface.h"

#include <array>
#include <string_view>

namespace gd::gdextension {

#define GD_GDEXTENSION_NAME_TEXT(name) std::string_view{#name},
inline constexpr std::array<std::string_view, interface_function_count> interface_function_names{
    GD_GDEXTENSION_INTERFACE_FUNCTIONS(GD_GDEXTENSION_NAME_TEXT)};
#undef GD_GDEXTENSION_NAME_TEXT

namespace detail {
#define GD_GDEXTENSION_COUNT_ONE(name) +1
inline constexpr std::size_t listed_interface_functions =
    0 GD_GDEXTENSION_INTERFACE_FUNCTIONS(GD_GDEXTENSION_COUNT_ONE);
#undef GD_GDEXTENSION_COUNT_ONE
} // namespace detail
static_assert(detail::listed_interface_functions == interface_function_count,
              "every interface function is listed exactly once");

} // namespace gd::gdextension
