// The controller package's classes handed to class registration in the game's fixed order.
#include "pkg/controller/controller.h"

#include "pkg/controller/gocontroller.h"
#include "pkg/controller/loader.h"
#include "pkg/pkg.h"

namespace pkg::controller {

gd::Result<void> Init() {
    // One row a class, in this order; a row is `&RegisterInOrder<Class>,`.
    return RunInOrder({
        &RegisterInOrder<GoController>,
        &RegisterInOrder<GoControllerUI>,
        &RegisterInOrder<GoLoader>,
    });
}

} // namespace pkg::controller
