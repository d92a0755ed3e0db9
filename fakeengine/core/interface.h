// The extension interface as the stand-in answers it: get_proc_address and its name table.
#pragma once

#include "internal/gdextension/interface.h"

#include <string_view>
#include <vector>

namespace fakeengine {

// The engine's look-up function handed to the extension entry. Unknown names give null and a
// failure naming them.
gd::gdextension::InterfaceFunctionPtr get_proc_address(const char* name);
std::vector<std::string_view> interface_function_names();

} // namespace fakeengine
