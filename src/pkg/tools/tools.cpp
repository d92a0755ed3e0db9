// The tool classes handed to class registration in their order.
#include "pkg/tools/tools.h"

#include "pkg/pkg.h"
#include "pkg/tools/colors/registered.h"
#include "pkg/tools/env/registered.h"
#include "pkg/tools/imports/registered.h"
#include "pkg/tools/previews/registered.h"
#include "pkg/tools/vfx/registered.h"

namespace pkg::tools {

gd::Result<void> Init() {
    GD_TRY(colors::Init());
    return RegisterInOrder<imports::ImportGLB, env::GoEnv3D, previews::GoTestPreviews,
                           vfx::GoVFX>();
}

} // namespace pkg::tools
