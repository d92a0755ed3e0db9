// Model imports: replacing the materials of an imported model's mesh surfaces by name, from the
// project's material table; the project's import script makes one and calls "iterate".
#pragma once

#include "classdb/Material/Material.h"
#include "classdb/Node/Node.h"
#include "pkg/nodes/nodes.h"
#include "pkg/tools/imports/table.h"

#include <string_view>

namespace pkg::tools::imports {

// What ImportGLB does: the table read anew and the scene walked.
class MaterialImport {
public:
    // Reads the table anew and walks the scene. Every problem is one line on standard error and
    // the import goes on.
    void Iterate(const gd::Node& scene);
    const Table& data() const noexcept { return data_; }

private:
    void run(const gd::Node& node);

    Table data_;
};

// A ShaderMaterial, StandardMaterial3D or ORMMaterial3D loaded from `path`, or the null reference
// after a line on standard error.
gd::Material getMaterial(std::string_view path);

} // namespace pkg::tools::imports
