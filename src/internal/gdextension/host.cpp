// The operation table, constant-initialised with its adapters.
#include "internal/gdextension/host.h"

namespace gd::gdextension {

constinit const API Host{};

} // namespace gd::gdextension
