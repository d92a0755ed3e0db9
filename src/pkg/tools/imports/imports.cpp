// ImportGLB's walk over the imported scene and the material loads.
#include "pkg/tools/imports/imports.h"

#include "classdb/Mesh/Mesh.h"
#include "classdb/MeshInstance3D/MeshInstance3D.h"
#include "classdb/ResourceLoader/ResourceLoader.h"
#include "pkg/tools/files/files.h"

#include <cstdio>
#include <string>

namespace pkg::tools::imports {

namespace {

// Gives an imported model's mesh surfaces the materials its project table names for them. Iterate
// reads and decodes the table into data_, then run walks the node tree depth first and, for each
// mesh surface, goes from surface name to path through MaterialFor and from path to material
// through getMaterial. A table that cannot be read or decoded ends the import before the walk; a
// material that cannot be used costs only its own surface. Each of these problems goes through
// Report to standard error.
void Report(std::string_view prefix, std::string_view detail) {
    std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(),
                 static_cast<int>(detail.size()), detail.data());
}

} // namespace

// Both failures print their own line and give the null reference, so a caller needs only one null
// test.
gd::Material getMaterial(std::string_view path) {
    const gd::Resource resource = gd::ResourceLoader::singleton().load(
        path, "", static_cast<gd::enums::ResourceLoader::CacheMode>(1));
    if (resource.is_null()) {
        Report("ImportGLB err load ", path);
        return {};
    }
    // The accepted kinds are listed by name, so a resource of another class is refused even when
    // it is a material, such as a CanvasItemMaterial.
    for (const std::string_view kind : {"ShaderMaterial", "StandardMaterial3D", "ORMMaterial3D"}) {
        if (resource.IsInstanceOf(kind)) {
            return gd::Material(resource.AsObject());
        }
    }
    Report("ImportGLB getMaterial type not found ", path);
    return {};
}

void MaterialImport::Iterate(const gd::Node& scene) {
    gd::Result<std::string> text = files::ReadFile(nodes::GlobalizePath(kTablePath));
    if (!text) {
        Report("ImportGLB ReadFile ", text.error().message());
        return;
    }
    gd::Result<Table> table = DecodeTable(text.value());
    if (!table) {
        Report("ImportGLB json.Unmarshal ", table.error().message());
        return;
    }
    // Replaced only after a successful decode: a failed read leaves the table of the previous call
    // in place.
    data_ = std::move(table).value();
    run(scene);
}

void MaterialImport::run(const gd::Node& node) {
    if (node.is_null()) {
        return;
    }
    const gd::MeshInstance3D instance = gd::Object::Cast<gd::MeshInstance3D>(node);
    if (!instance.is_null()) {
        // An imported node may have no mesh at all: nothing to replace there.
        const gd::Mesh mesh = instance.get_mesh();
        if (!mesh.is_null()) {
            const std::int32_t count = mesh.get_surface_count();
            for (std::int32_t index = 0; index < count; ++index) {
                // Surface names are read as mesh properties, "surface_0/name" for the first
                // surface.
                const gd::String::Name key("surface_" + std::to_string(index) + "/name");
                const std::string surface = nodes::VariantText(mesh.get(key));
                const std::optional<std::string> path = MaterialFor(data_, surface);
                if (!path) {
                    continue;
                }
                const gd::Material material = getMaterial(*path);
                if (material.is_null()) {
                    Report("ImportGLB err getMaterial type ",
                           std::string_view(*path).substr(kMaterialsFolder.size()));
                    continue;
                }
                // Set on the mesh resource, not as an override on the node, so other instances
                // sharing the mesh show it too.
                mesh.surface_set_material(index, material);
            }
        }
    }
    // Internal children are left out; the count and get_child must use the same flag or the
    // indices would not match.
    const std::int32_t children = node.get_child_count(false);
    for (std::int32_t index = 0; index < children; ++index) {
        run(node.get_child(index, false));
    }
}

} // namespace pkg::tools::imports
