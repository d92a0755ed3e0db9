// Stand-in for host mode while no start-up code provides it; a real definition replaces it.
#include "startup/host.h"

#include <cstdio>

namespace gd::startup {

// Weak, so the start-up code's own HostMain takes its place at link time.
__attribute__((weak)) void HostMain() {
    std::puts("host mode is not available");
}

} // namespace gd::startup
