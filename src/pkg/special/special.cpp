// The special package's classes handed to class registration in the game's fixed order.
#include "pkg/special/special.h"

#include "pkg/pkg.h"
#include "pkg/special/goshield.h"

namespace pkg::special {

gd::Result<void> Init() {
    // One row a class, in this order; a row is `&RegisterInOrder<Class>,`.
    return RunInOrder({
        // [GoDamageNumbers: pkg/special/damage]
        // [GoLocker: pkg/special/locker]
        &RegisterInOrder<GoShield>,
        // [GoTable: pkg/special/table]
    });
}

} // namespace pkg::special
