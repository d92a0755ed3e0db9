// Engine methods with behaviour for meshes: surfaces with names and materials (pictures and
// their files are in pictures.cpp).
#include "core/engine.h"
#include "core/node3d.h"
#include "core/scene.h"
#include "core/variant_ops.h"

#include <cctype>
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
    engine.define("Mesh", "get_surface_count",
                  [](MethodCall& call) { call.return_integer(surface_count(*call.self)); });
    engine.define("Mesh", "surface_set_material", [](MethodCall& call) {
        const std::int64_t index = call.integer(0);
        if (!check_surface(call, index)) {
            return;
        }
        Variant& slot = call.self->properties[surface_key(index, "material")];
        variant_destroy(slot, call.method.qualified());
        variant_copy(slot, call.argument(1), call.method.qualified());
    });
    engine.define("Mesh", "surface_get_material", [](MethodCall& call) {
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

// ---- materials -----------------------------------------------------------------------------------
// Material overrides, shader parameters kept only for uniforms the shader declares, and resource
// duplicates that share their sub-resources.

namespace {

bool is_class(Engine& engine, const Object* object, const char* name) {
    const ClassInfo* cls = engine.find_class(name);
    return object != nullptr && cls != nullptr && object->cls->is_a(cls);
}

// Whether the shader's code declares a uniform of that name ("uniform vec4 tint : hint = ...;").
bool declares_uniform(const Object& shader, std::string_view name) {
    const auto code = shader.properties.find("code");
    if (code == shader.properties.end() || code->second.type != StringType) {
        return false;
    }
    const std::string text = to_utf8(string_text(code->second.data, "Shader"));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string statement = text.substr(start, end - start);
        start = end + 1;
        const std::size_t uniform = statement.find("uniform");
        if (uniform == std::string::npos) {
            continue;
        }
        statement = statement.substr(uniform + 7);
        statement = statement.substr(0, statement.find_first_of(":="));
        while (!statement.empty() && std::isspace(static_cast<unsigned char>(statement.back()))) {
            statement.pop_back();
        }
        // An array uniform ("uniform vec4 points[16]") is set under its bare name.
        if (const std::size_t bracket = statement.find('['); bracket != std::string::npos) {
            statement.erase(bracket);
            while (!statement.empty() &&
                   std::isspace(static_cast<unsigned char>(statement.back()))) {
                statement.pop_back();
            }
        }
        const std::size_t last = statement.find_last_of(" \t\n\r");
        if ((last == std::string::npos ? statement : statement.substr(last + 1)) == name) {
            return true;
        }
    }
    return false;
}

// Keeps a shader parameter when the material has a shader declaring it; the engine drops it
// without a shader, and one the shader lacks is a fault in the scene or the game.
void set_shader_parameter(Engine& engine, Object& material, std::string_view name,
                          const Variant& value) {
    const auto held = material.properties.find("shader");
    const Object* shader =
        held != material.properties.end() ? variant_object(held->second) : nullptr;
    if (shader == nullptr) {
        return;
    }
    if (!declares_uniform(*shader, name)) {
        fail("ShaderMaterial", "shader parameter \"" + std::string(name) +
                                   "\" has no uniform in the material's shader");
        return;
    }
    Variant& slot = engine.world->named_values[material.id][std::string(name)];
    variant_destroy(slot, "ShaderMaterial");
    variant_copy(slot, value, "ShaderMaterial");
}

void get_shader_parameter(Engine& engine, Object& material, std::string_view name,
                          Variant& result) {
    auto& values = engine.world->named_values[material.id];
    const auto found = values.find(name);
    if (found != values.end()) {
        variant_copy(result, found->second, "ShaderMaterial");
    }
}

constexpr std::string_view shader_prefix = "shader_parameter/";

// A new resource of the same class with the properties copied: held sub-resources are shared,
// or duplicated too when `deep`.
Object* duplicate_resource(Engine& engine, const Object& source, bool deep) {
    constexpr std::string_view function = "Resource.duplicate";
    Object* copy = engine.construct(*source.cls, function);
    if (copy == nullptr) {
        return nullptr;
    }
    for (const auto& [name, value] : source.properties) {
        if (name == "resource_path") {
            continue;
        }
        Variant& slot = copy->properties[name];
        const Object* held = variant_object(value);
        if (deep && held != nullptr && is_class(engine, held, "Resource")) {
            Object* inner = duplicate_resource(engine, *held, true);
            variant_set_object(slot, inner);
            continue;
        }
        variant_copy(slot, value, function);
    }
    for (const auto& [name, value] : source.meta) {
        variant_copy(copy->meta[name], value, function);
    }
    World& world = *engine.world;
    if (const auto values = world.named_values.find(source.id); values != world.named_values.end()) {
        const auto original = values->second; // the map may grow below
        for (const auto& [name, value] : original) {
            variant_copy(world.named_values[copy->id][name], value, function);
        }
    }
    if (const auto curve = world.curves.find(source.id); curve != world.curves.end()) {
        const std::vector<Vec3> points = curve->second;
        world.curves[copy->id] = points;
    }
    return copy;
}

} // namespace

void install_material_methods(Engine& engine) {
    define_described(engine, "GeometryInstance3D", "set_material_override", [](MethodCall& call) {
        Object* material = call.object(0);
        if (material != nullptr && !is_class(call.engine, material, "Material")) {
            fail(call.method.qualified(), material->describe() + " is no Material");
            return;
        }
        Variant& slot = call.self->properties["material_override"];
        variant_destroy(slot, call.method.qualified());
        variant_copy(slot, call.argument(0), call.method.qualified());
    });
    define_described(engine, "ShaderMaterial", "set_shader_parameter", [](MethodCall& call) {
        set_shader_parameter(call.engine, *call.self, to_utf8(call.text(0)), call.argument(1));
    });
    define_described(engine, "ShaderMaterial", "get_shader_parameter", [](MethodCall& call) {
        get_shader_parameter(call.engine, *call.self, to_utf8(call.text(0)), call.result);
    });
    engine.named_properties.push_back(
        {"ShaderMaterial",
         [&engine](Object& material, std::string_view name, const Variant& value) {
             if (!name.starts_with(shader_prefix)) {
                 return false;
             }
             set_shader_parameter(engine, material, name.substr(shader_prefix.size()), value);
             return true;
         },
         [&engine](Object& material, std::string_view name, Variant& result) {
             if (!name.starts_with(shader_prefix)) {
                 return false;
             }
             get_shader_parameter(engine, material, name.substr(shader_prefix.size()), result);
             return true;
         }});
    define_described(engine, "Resource", "duplicate", [](MethodCall& call) {
        const bool deep = !call.arguments.empty() && call.boolean(0);
        Object* copy = duplicate_resource(call.engine, *call.self, deep);
        if (copy != nullptr) {
            variant_set_object(call.result, copy);
        }
    });
}

} // namespace fakeengine
