// The special package's classes handed to class registration in the game's fixed order.
#include "pkg/special/special.h"

#include "pkg/pkg.h"
#include "pkg/special/godamagenumbers.h"
#include "pkg/special/golocker.h"
#include "pkg/special/goshield.h"
#include "pkg/special/gotable.h"

namespace pkg::special {

gd::Result<void> Init() {
    // One row a class, in this order; a row is `&RegisterInOrder<Class>,`.
    return RunInOrder({
        &RegisterInOrder<GoDamageNumbers>,
        &RegisterInOrder<GoLocker>,
        &RegisterInOrder<GoShield>,
        &RegisterInOrder<GoTable>,
    });
}

} // namespace pkg::special
