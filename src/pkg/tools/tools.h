// Registration of the editor-side tool classes and the visual effect node.
#pragma once

#include "internal/base/result.h"

namespace pkg::tools {

// Registers the palette classes (colors::Init) and then, in this order: ImportGLB, GoEnv3D,
// GoTestPreviews, GoVFX. Stops at the first refusal and gives it.
gd::Result<void> Init();

} // namespace pkg::tools
