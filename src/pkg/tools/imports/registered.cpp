// Registration of ImportGLB and the scene it is handed as an engine variant.
#include "pkg/tools/imports/registered.h"

#include <cstdio>

namespace pkg::tools::imports {

gd::gdclass::ClassDescription ImportGLB::describe() {
    return gd::gdclass::Describe<ImportGLB>("ImportGLB", "Object")
        .Method("Iterate", &ImportGLB::IterateVariant, "iterate")
        .Done();
}

void ImportGLB::IterateVariant(gd::gdclass::OwnedVariant scene) {
    const gd::convert::Raw& raw = scene.raw();
    gd::Node node;
    if (gd::convert::TypeOf(raw) == gd::Type::Object) {
        const auto object =
            gd::convert::ToNative<gd::gdextension::ObjectPtr>(gd::Type::Object, raw);
        node = nodes::Cast<gd::Node>(gd::internal::EngineObject(object));
    }
    if (node.is_null()) {
        std::fputs("ImportGLB iterate: the scene is not a node\n", stderr);
        return;
    }
    import_.Iterate(node);
}

} // namespace pkg::tools::imports
