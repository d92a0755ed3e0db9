// The editor's scene import, as far as the project's models need it: a glTF file made into a
// scene of nodes and meshes, then handed to the post-import script its import file names.
#pragma once

#include "core/engine.h"

#include <string_view>

namespace fakeengine {

// Imports the model at `path` ("res://.../name.gltf") as the editor does when the file is added
// or changed: reads "<path>.import", builds the scene from the glTF file (one MeshInstance3D with
// an ArrayMesh per node with a mesh, one surface per primitive, named after its material) and runs
// the post-import script of "import_script/path". The root goes to the caller, who frees it; null
// after a failure, which names the fault.
Object* import_scene(Engine& engine, std::string_view path);

} // namespace fakeengine
