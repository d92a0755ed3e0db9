// The spawn package's classes handed to class registration in the game's fixed order.
#include "pkg/spawn/spawn.h"

#include "pkg/pkg.h"
#include "pkg/spawn/portal/portal.h"
#include "pkg/spawn/spawner/spawner.h"

namespace pkg::spawn {

gd::Result<void> Init() {
    // One row a class, in this order; a row is `&RegisterInOrder<Class>,`.
    return RunInOrder({
        &RegisterInOrder<portal::GoPortal>,
        &RegisterInOrder<portal::LaneGuide>,
        &RegisterInOrder<spawner::GoSpawner>,
    });
}

} // namespace pkg::spawn
