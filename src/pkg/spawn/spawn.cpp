// The spawn package's classes handed to class registration in the game's fixed order.
#include "pkg/spawn/spawn.h"

#include "pkg/pkg.h"

namespace pkg::spawn {

gd::Result<void> Init() {
    // One row a class, in this order; a row is `&RegisterInOrder<Class>,`.
    return RunInOrder({
        // [GoPortal: pkg/spawn/portal]
        // [LaneGuide: pkg/spawn/portal]
        // [GoSpawner: pkg/spawn/spawner]
    });
}

} // namespace pkg::spawn
