// ImportGLB, the registered object the project's import script calls "iterate" on.
#pragma once

#include "classdb/Object/Object.h"
#include "internal/gdclass/gdclass.h"
#include "pkg/tools/imports/imports.h"

namespace pkg::tools::imports {

class ImportGLB : public gd::gdclass::Extension<ImportGLB, gd::Object> {
public:
    static gd::gdclass::ClassDescription describe();

    // The imported scene's root; a null scene is reported and walks nothing.
    void Iterate(gd::Node scene);

private:
    MaterialImport import_;
};

} // namespace pkg::tools::imports
