// The tool classes handed to class registration in their order.
#include "pkg/tools/tools.h"

#include "pkg/tools/colors/registered.h"
#include "pkg/tools/env/registered.h"
#include "pkg/tools/imports/registered.h"
#include "pkg/tools/previews/registered.h"
#include "pkg/tools/vfx/registered.h"

namespace pkg::tools {

namespace {

template <typename T>
bool Add(gd::Result<void>& status) {
    gd::Result<gd::gdextension::ExtensionClassID> registered = gd::gdclass::Register<T>();
    if (!registered) {
        status = registered.error();
        return false;
    }
    return true;
}

} // namespace

gd::Result<void> Init() {
    gd::Result<void> status;
    (void)(Add<colors::GoColorsScene>(status) && Add<colors::GoColorType>(status) &&
           Add<colors::GoColorCategory>(status) && Add<imports::ImportGLB>(status) &&
           Add<env::GoEnv3D>(status) && Add<previews::GoTestPreviews>(status) &&
           Add<vfx::GoVFX>(status));
    return status;
}

} // namespace pkg::tools
