// Registration of ImportGLB and its one method, "iterate".
#include "pkg/tools/imports/registered.h"

#include <cstdio>

namespace pkg::tools::imports {

// Exposes the material import to scripts as an Object class whose one method stops a null scene
// and hands any other to the MaterialImport it owns.
gd::gdclass::ClassDescription ImportGLB::describe() {
    return gd::gdclass::Describe<ImportGLB>("ImportGLB", "Object")
        .Method("Iterate", &ImportGLB::Iterate)
        .Done();
}

void ImportGLB::Iterate(gd::Node scene) {
    if (scene.is_null()) {
        std::fputs("ImportGLB iterate: the scene is not a node\n", stderr);
        return;
    }
    import_.Iterate(scene);
}

} // namespace pkg::tools::imports
