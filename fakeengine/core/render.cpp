// Engine methods with behaviour for meshes: surfaces with names and materials (pictures and
// their files are in pictures.cpp).
#include "core/engine.h"
#include "core/variant_ops.h"

#include <string>

namespace fakeengine {

namespace {

void engine_error(Engine& engine, std::string function, std::string message) {
    LogEntry entry;
    entry.kind = "error";
    entry.description = message;
    entry.message = std::move(message);
    entry.function = std::move(function);
    entry.file = "render.cpp";
    engine.record_log(std::move(entry));
}

std::string surface_key(std::int64_t index, const char* what) {
    return "surface_" + std::to_string(index) + "/" + what;
}

// Surfaces are the consecutive "surface_<n>/name" entries of the mesh's property store.
std::int64_t surface_count(const Object& mesh) {
    std::int64_t count = 0;
    while (mesh.properties.contains(surface_key(count, "name"))) {
        ++count;
    }
    return count;
}

bool check_surface(MethodCall& call, std::int64_t index) {
    if (index < 0 || index >= surface_count(*call.self)) {
        engine_error(call.engine, call.method.qualified(),
                     "Index p_idx = " + std::to_string(index) + " is out of bounds (" +
                         std::to_string(surface_count(*call.self)) + ").");
        return false;
    }
    return true;
}

} // namespace

void install_render_methods(Engine& engine) {
    engine.define("Mesh", "get_surface_count", 3905245786,
                  [](MethodCall& call) { call.return_integer(surface_count(*call.self)); });
    engine.define("Mesh", "surface_set_material", 3671737478, [](MethodCall& call) {
        const std::int64_t index = call.integer(0);
        if (!check_surface(call, index)) {
            return;
        }
        Variant& slot = call.self->properties[surface_key(index, "material")];
        variant_destroy(slot, call.method.qualified());
        variant_copy(slot, call.argument(1), call.method.qualified());
    });
    engine.define("Mesh", "surface_get_material", 2897466400, [](MethodCall& call) {
        const std::int64_t index = call.integer(0);
        if (!check_surface(call, index)) {
            return;
        }
        const auto found = call.self->properties.find(surface_key(index, "material"));
        if (found != call.self->properties.end()) {
            call.return_variant(found->second);
        }
    });
}

} // namespace fakeengine
