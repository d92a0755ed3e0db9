// Engine methods with behaviour for meshes: the surfaces a mesh holds, with their names and
// materials (pictures and their files are in pictures.cpp).
#include "core/engine.h"
#include "core/node3d.h"
#include "core/scene.h"
#include "core/variant_ops.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <string>

namespace fakeengine {

namespace {

// Gives meshes, shader materials and resource copies their behaviour by registering handlers with
// the engine. Method calls on Mesh and named access such as surface_0/name both come down to
// surface_count and surface_entry, which hide whether a mesh is primitive or holds a surface list.
// Shader parameters live in the world's named_values under the material's id, outside the object's
// properties, so duplicating a resource has to copy them in a separate step.
void engine_error(Engine& engine, std::string function, std::string message) {
    LogEntry entry;
    entry.kind = "error";
    entry.description = message;
    entry.message = std::move(message);
    entry.function = std::move(function);
    entry.file = "render.cpp";
    engine.record_log(std::move(entry));
}

// The surfaces an ArrayMesh holds: its "_surfaces" list, one Dictionary of geometry per surface,
// as the engine's text resources store them. Names alone make no surface.
ArrayShared* surfaces_of(Object& mesh) {
    const auto found = mesh.properties.find("_surfaces");
    // A value of another type counts as no list, so the callers see zero surfaces instead of
    // misreading the payload.
    if (found == mesh.properties.end() || found->second.type != ArrayType) {
        return nullptr;
    }
    ArrayValue* array = array_value(variant_payload(found->second), "ArrayMesh._surfaces");
    // The pointer leads into the array the mesh property shares, so changes made through it are
    // changes to the mesh. It must not be kept past a new _surfaces value.
    return array != nullptr ? array->shared.get() : nullptr;
}

// A primitive mesh (a box, ...) makes its one surface from its own parameters; its material is
// the mesh's "material".
bool is_primitive(const Object& mesh) {
    // Walks up from the mesh's own class, so a BoxMesh counts through its PrimitiveMesh ancestor.
    for (const ClassInfo* cls = mesh.cls; cls != nullptr; cls = cls->parent) {
        if (cls->name == "PrimitiveMesh") {
            return true;
        }
    }
    return false;
}

// The bound that check_surface and the named properties test an index against. It counts list
// elements whatever they hold, so an element that is no Dictionary still has a valid index, while
// surface_entry gives null for it.
std::int64_t surface_count(Object& mesh) {
    if (is_primitive(mesh)) {
        return 1;
    }
    const ArrayShared* surfaces = surfaces_of(mesh);
    return surfaces != nullptr ? static_cast<std::int64_t>(surfaces->elements.size()) : 0;
}

// The entry `key` of surface `index`, made empty when asked to and missing; null when there is
// no such surface or it holds no Dictionary.
Variant* surface_entry(Object& mesh, std::int64_t index, std::u32string_view key, bool make) {
    if (is_primitive(mesh)) {
        // The one surface has index 0 and offers nothing but its material, so a request for its
        // name gives null even with `make`.
        if (index != 0 || key != U"material") {
            return nullptr;
        }
        const auto found = mesh.properties.find("material");
        // With `make`, operator[] adds an empty property and its address is handed out. Without it
        // a missing material stays missing, so reading changes nothing.
        return found != mesh.properties.end() ? &found->second
               : make                         ? &mesh.properties["material"]
                                              : nullptr;
    }
    ArrayShared* surfaces = surfaces_of(mesh);
    // The sign is tested before the cast to size_t below, where -1 would turn into a huge index.
    if (surfaces == nullptr || index < 0 ||
        index >= static_cast<std::int64_t>(surfaces->elements.size())) {
        return nullptr;
    }
    Variant& surface = surfaces->elements[static_cast<std::size_t>(index)];
    if (surface.type != DictionaryType) {
        return nullptr;
    }
    DictionaryValue* dictionary = dictionary_value(variant_payload(surface), "ArrayMesh surface");
    if (dictionary == nullptr) {
        return nullptr;
    }
    Variant name{};
    // The lookup needs a Variant as its key, which this method must then either give away or
    // destroy.
    variant_set_text(name, std::u32string(key), "ArrayMesh surface");
    Variant* found = dictionary->shared->find(name);
    if (found == nullptr && make) {
        // The new entry takes over the key's value, so `name` must not be destroyed on this path;
        // that would leave the dictionary with a dead key.
        dictionary->shared->entries.emplace_back(name, Variant{});
        return &dictionary->shared->entries.back().second;
    }
    // Here the key served the lookup alone, whether or not it found something, and is released.
    variant_destroy(name, "ArrayMesh surface");
    return found;
}

// Works out the count afresh for the message: index 3 on a mesh with two surfaces reads "Index
// p_idx = 3 is out of bounds (2)."
void out_of_bounds(Engine& engine, std::string function, std::int64_t index, Object& mesh) {
    engine_error(engine, std::move(function),
                 "Index p_idx = " + std::to_string(index) + " is out of bounds (" +
                     std::to_string(surface_count(mesh)) + ").");
}

// Reports a bad index under the called method's name and returns false, so a handler can simply
// stop. A mesh with no surfaces refuses every index.
bool check_surface(MethodCall& call, std::int64_t index) {
    if (index < 0 || index >= surface_count(*call.self)) {
        out_of_bounds(call.engine, call.method.qualified(), index, *call.self);
        return false;
    }
    return true;
}

// What a surface needs to be drawn: a primitive, positions for its vertices (three 32-bit
// floats each at least) and, when indexed, two bytes an index. The engine refuses anything less.
std::string surface_fault(Object& mesh, std::int64_t index) {
    // Both lambdas look up without `make`, so checking a surface adds no entries to it. An entry
    // that is missing or of another type comes back as nullopt, which differs from a stored 0.
    const auto integer = [&](std::u32string_view key) -> std::optional<std::int64_t> {
        const Variant* value = surface_entry(mesh, index, key, false);
        if (value == nullptr || value->type != Int) {
            return std::nullopt;
        }
        std::int64_t out = 0;
        // The number sits as raw bytes in the Variant, and memcpy reads them without breaking
        // alignment or aliasing rules.
        std::memcpy(&out, value->data, sizeof out);
        return out;
    };
    const auto bytes = [&](std::u32string_view key) -> std::optional<std::size_t> {
        const Variant* value = surface_entry(mesh, index, key, false);
        if (value == nullptr || value->type != PackedByteArray) {
            return std::nullopt;
        }
        const PackedData* data = packed_data(PackedByteArray, variant_payload(*value), "ArrayMesh");
        return data != nullptr ? data->bytes.size() : 0;
    };
    const std::optional<std::int64_t> primitive = integer(U"primitive");
    const std::optional<std::int64_t> vertices = integer(U"vertex_count");
    const std::optional<std::size_t> vertex_bytes = bytes(U"vertex_data");
    // A surface that is no Dictionary ends here too, since its lookups give nullopt.
    if (!primitive || *primitive < 0 || *primitive > 4) {
        return "no primitive";
    }
    // vertex_count is known to be positive before it is cast and multiplied. Four vertices need 4
    // * 12 = 48 bytes, so 47 fail and 48 or more pass.
    if (!vertices || *vertices <= 0 || !vertex_bytes ||
        *vertex_bytes < static_cast<std::size_t>(*vertices) * 12) {
        return "no vertex data for its vertex count";
    }
    // A surface without index_count counts as unindexed and passes. With one, 36 indices need 36 *
    // 2 = 72 bytes, and a count of 0 is a fault, not a way to say unindexed.
    if (const std::optional<std::int64_t> indices = integer(U"index_count"); indices) {
        const std::optional<std::size_t> index_bytes = bytes(U"index_data");
        if (*indices <= 0 || !index_bytes ||
            *index_bytes < static_cast<std::size_t>(*indices) * 2) {
            return "no index data for its index count";
        }
    }
    return {};
}

// "surface_<n>/name" and "surface_<n>/material": how the engine's ArrayMesh answers by name for
// the surface it holds; -1 when the name is no such key.
std::int64_t surface_index(std::string_view name, std::string_view& what) {
    // In "surface_12/material" the prefix takes 8 characters and the slash stands at 10, so the
    // digits are "12", the index becomes 1 * 10 + 2 = 12 and `what` is "material".
    constexpr std::string_view prefix = "surface_";
    if (!name.starts_with(prefix)) {
        return -1;
    }
    const std::size_t slash = name.find('/');
    // A slash right after the prefix, as in "surface_/name", leaves no digits and would otherwise
    // pass as surface 0.
    if (slash == std::string_view::npos || slash == prefix.size()) {
        return -1;
    }
    std::int64_t index = 0;
    for (const char digit : name.substr(prefix.size(), slash - prefix.size())) {
        if (digit < '0' || digit > '9') {
            return -1;
        }
        index = index * 10 + (digit - '0');
    }
    // `what` is a view into `name`, good only as long as that text lives, and it may be filled
    // even when the result is -1.
    what = name.substr(slash + 1);
    return what == "name" || what == "material" ? index : -1;
}

} // namespace

// Registers surface access by two routes, as methods on Mesh and as a pair of named property
// handlers for ArrayMesh. Both test the index against surface_count before they use the slot
// surface_entry finds.
void install_render_methods(Engine& engine) {
    engine.define("Mesh", "get_surface_count",
                  [](MethodCall& call) { call.return_integer(surface_count(*call.self)); });
    engine.define("Mesh", "surface_set_material", [](MethodCall& call) {
        const std::int64_t index = call.integer(0);
        if (!check_surface(call, index)) {
            return;
        }
        Variant* slot = surface_entry(*call.self, index, U"material", true);
        // The index was in range, so null means the element holds no Dictionary; the call then
        // changes nothing and reports nothing.
        if (slot == nullptr) {
            return;
        }
        variant_destroy(*slot, call.method.qualified());
        variant_copy(*slot, call.argument(1), call.method.qualified());
    });
    engine.define("Mesh", "surface_get_material", [](MethodCall& call) {
        const std::int64_t index = call.integer(0);
        if (!check_surface(call, index)) {
            return;
        }
        // A surface without a material leaves the call's result as it was.
        if (const Variant* found = surface_entry(*call.self, index, U"material", false)) {
            call.return_variant(*found);
        }
    });
    // The first lambda sets and the second gets. In the setter, true means the name was dealt
    // with, even if the outcome was an error, and false that the name is not one of these.
    engine.named_properties.push_back(
        {"ArrayMesh",
         [&engine](Object& mesh, std::string_view name, const Variant& value) {
             if (name == "_surfaces") {
                 // Stored as given; each surface without geometry is the error the engine
                 // reports on loading it.
                 Variant& slot = mesh.properties["_surfaces"];
                 variant_destroy(slot, "ArrayMesh._surfaces");
                 variant_copy(slot, value, "ArrayMesh._surfaces");
                 // The check runs after the value is stored, so surface_fault reads it through the
                 // same lookups as later calls. A faulty surface stays in the list, so the indices
                 // of those after it do not shift.
                 for (std::int64_t index = 0; index < surface_count(mesh); ++index) {
                     if (const std::string fault = surface_fault(mesh, index); !fault.empty()) {
                         engine_error(engine, "ArrayMesh._set",
                                      "surface " + std::to_string(index) + " has " + fault + ".");
                     }
                 }
                 return true;
             }
             std::string_view what;
             const std::int64_t index = surface_index(name, what);
             if (index < 0) {
                 return false;
             }
             // `make` lets a surface gain a name or material it lacked. A bad index and an element
             // without a Dictionary both end in the out of bounds error below.
             Variant* slot = index < surface_count(mesh)
                                 ? surface_entry(mesh, index, from_utf8(what), true)
                                 : nullptr;
             if (slot == nullptr) {
                 out_of_bounds(engine, "ArrayMesh._set", index, mesh);
                 return true;
             }
             variant_destroy(*slot, "ArrayMesh._set");
             variant_copy(*slot, value, "ArrayMesh._set");
             return true;
         },
         [](Object& mesh, std::string_view name, Variant& result) {
             std::string_view what;
             const std::int64_t index = surface_index(name, what);
             // Unlike in the setter, an index out of range is answered with false and no error.
             if (index < 0 || index >= surface_count(mesh)) {
                 return false;
             }
             // An existing surface without this entry still answers true and leaves `result`
             // untouched.
             if (const Variant* found = surface_entry(mesh, index, from_utf8(what), false)) {
                 variant_copy(result, *found, "ArrayMesh._get");
             }
             return true;
         }});
}

// ---- materials
// ----------------------------------------------------------------------------------- Material
// overrides, shader parameters kept only for uniforms the shader declares, and resource duplicates
// that share their sub-resources.

namespace {

// False for a null object and for a class name the engine does not know, so callers can ask
// without a check of their own.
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
    // The code is cut at semicolons and each piece with "uniform" in it is reduced to one word.
    // For the declaration above, the text after "uniform" is " vec4 tint : hint = ...", cutting at
    // the colon and trimming leaves " vec4 tint", and the last word is "tint".
    const std::string text = to_utf8(string_text(code->second.data, "Shader"));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(';', start);
        // Text after the last semicolon is looked at as well; `start` then moves past the end and
        // stops the loop.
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
        // Blanks at the end must go before the last word is sought, or the search would find an
        // empty word after them.
        while (!statement.empty() && std::isspace(static_cast<unsigned char>(statement.back()))) {
            statement.pop_back();
        }
        // An array uniform ("uniform vec4 points[16]") is set under its bare name.
        if (const std::size_t bracket = statement.find('['); bracket != std::string::npos) {
            // Turns " vec4 points[16]" into " vec4 points"; the second trim covers a blank written
            // before the bracket.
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
    // Stored by material id beside the object, so get_shader_parameter and duplicate_resource must
    // look in the same table. On a first write operator[] makes an empty value, which the destroy
    // below treats like an old one.
    Variant& slot = engine.world->named_values[material.id][std::string(name)];
    variant_destroy(slot, "ShaderMaterial");
    variant_copy(slot, value, "ShaderMaterial");
}

// A parameter that was not set leaves `result` as the caller passed it, with no look at the
// shader, so a default written in the shader's code is not reported here.
void get_shader_parameter(Engine& engine, Object& material, std::string_view name,
                          Variant& result) {
    auto& values = engine.world->named_values[material.id];
    const auto found = values.find(name);
    if (found != values.end()) {
        variant_copy(result, found->second, "ShaderMaterial");
    }
}

// Tells shader parameters from the material's other named properties: "shader_parameter/tint"
// reaches the helpers as "tint".
constexpr std::string_view shader_prefix = "shader_parameter/";

// A new resource of the same class with the properties copied: held sub-resources are shared,
// or duplicated too when `deep`.
Object* duplicate_resource(Engine& engine, const Object& source, bool deep) {
    constexpr std::string_view function = "Resource.duplicate";
    // The copy is a new object with its own id, which is why data kept under the source's id has
    // to be copied further down.
    Object* copy = engine.construct(*source.cls, function);
    if (copy == nullptr) {
        return nullptr;
    }
    for (const auto& [name, value] : source.properties) {
        // The path names the file the source came from, and a copy with the same path would pass
        // for that file's resource.
        if (name == "resource_path") {
            continue;
        }
        Variant& slot = copy->properties[name];
        const Object* held = variant_object(value);
        // Deep copying follows a property that itself holds a Resource and passes `deep` on, so
        // nested resources are copied in turn. A resource held by two properties becomes two
        // copies.
        if (deep && held != nullptr && is_class(engine, held, "Resource")) {
            Object* inner = duplicate_resource(engine, *held, true);
            variant_set_object(slot, inner);
            continue;
        }
        variant_copy(slot, value, function);
    }
    // Meta values are copied the same way with or without `deep`, so a resource held there stays
    // shared.
    for (const auto& [name, value] : source.meta) {
        variant_copy(copy->meta[name], value, function);
    }
    World& world = *engine.world;
    if (const auto values = world.named_values.find(source.id);
        values != world.named_values.end()) {
        const auto original = values->second; // the map may grow below
        for (const auto& [name, value] : original) {
            variant_copy(world.named_values[copy->id][name], value, function);
        }
    }
    if (const auto curve = world.curves.find(source.id); curve != world.curves.end()) {
        // The points are taken out before the new id is inserted, so the insert cannot disturb the
        // entry being read.
        const std::vector<Vec3> points = curve->second;
        world.curves[copy->id] = points;
    }
    return copy;
}

} // namespace

// ShaderMaterial parameters can be reached as methods and as named properties, and both routes end
// in the same two helpers, so the check for a declared uniform holds for either.
void install_material_methods(Engine& engine) {
    define_described(engine, "GeometryInstance3D", "set_material_override", [](MethodCall& call) {
        Object* material = call.object(0);
        // A null material passes and replaces the override. An object of another class stops the
        // call before the old override is touched.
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
             // Names without the prefix, such as "shader", are turned down with false and are not
             // handled here.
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
        // Without arguments the copy is shallow; the list is tested first because there may be
        // nothing to read.
        const bool deep = !call.arguments.empty() && call.boolean(0);
        Object* copy = duplicate_resource(call.engine, *call.self, deep);
        if (copy != nullptr) {
            variant_set_object(call.result, copy);
        }
    });
}

} // namespace fakeengine
