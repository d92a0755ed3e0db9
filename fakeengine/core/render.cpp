// Engine methods with behaviour for images, textures and meshes: PNG files loaded by their
// header, textures made from images, mesh surfaces with names and materials.
#include "core/engine.h"
#include "core/variant_ops.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fakeengine {

namespace {

namespace fs = std::filesystem;

// A res:// or user:// path on disk; nothing for other schemes and for any ".." element.
std::optional<fs::path> disk_path(const Engine& engine, std::string_view path) {
    std::string_view rest;
    fs::path base;
    if (path.starts_with("res://")) {
        rest = path.substr(6);
        base = engine.options.project_dir;
    } else if (path.starts_with("user://")) {
        rest = path.substr(7);
        base = engine.user_dir;
    } else {
        return std::nullopt;
    }
    if (base.empty() || rest.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    fs::path disk = base;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part == "..") {
            return std::nullopt;
        }
        if (!part.empty() && part != ".") {
            disk /= std::string(part);
        }
    }
    return disk;
}

struct PngSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The size from a PNG file's signature and header chunk; the pixels are never needed here.
std::optional<PngSize> png_size(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 24> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) {
        return std::nullopt;
    }
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::memcmp(head.data(), signature, 8) != 0 || std::memcmp(head.data() + 12, "IHDR", 4)) {
        return std::nullopt;
    }
    auto word = [&head](std::size_t at) {
        return (std::int64_t{head[at]} << 24) | (std::int64_t{head[at + 1]} << 16) |
               (std::int64_t{head[at + 2]} << 8) | std::int64_t{head[at + 3]};
    };
    PngSize size{word(16), word(20)};
    if (size.width <= 0 || size.height <= 0) {
        return std::nullopt;
    }
    return size;
}

void store_integer(Object& object, const char* key, std::int64_t value) {
    Variant& slot = object.properties[key];
    variant_destroy(slot, "render");
    variant_set_integer(slot, value);
}

std::int64_t stored_integer(const Object& object, const char* key) {
    const auto found = object.properties.find(key);
    return found == object.properties.end() || found->second.type != Int
               ? 0
               : found->second.as<std::int64_t>();
}

void engine_error(Engine& engine, std::string function, std::string message) {
    LogEntry entry;
    entry.kind = "error";
    entry.description = message;
    entry.message = std::move(message);
    entry.function = std::move(function);
    entry.file = "render.cpp";
    engine.record_log(std::move(entry));
}

// A new object of the class handed to the caller in the result: the result's reference is the
// object's first, so the caller ends up holding the only one.
Object* make_result(MethodCall& call, std::string_view class_name) {
    ClassInfo* cls = call.engine.find_class(class_name);
    Object* object = call.engine.construct(*cls, call.method.qualified());
    call.return_object(object);
    return object;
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
    engine.define("Image", "load_from_file", 736337515, [](MethodCall& call) {
        const std::string path = to_utf8(call.text(0));
        const std::optional<fs::path> disk = disk_path(call.engine, path);
        const std::optional<PngSize> size = disk ? png_size(*disk) : std::nullopt;
        if (!size) {
            engine_error(call.engine, call.method.qualified(),
                         "Error opening file '" + path + "'.");
            return;
        }
        Object* image = make_result(call, "Image");
        store_integer(*image, "width", size->width);
        store_integer(*image, "height", size->height);
    });
    for (const char* cls : {"Image", "Texture2D"}) {
        engine.define(cls, "get_width", 3905245786, [](MethodCall& call) {
            call.return_integer(stored_integer(*call.self, "width"));
        });
        engine.define(cls, "get_height", 3905245786, [](MethodCall& call) {
            call.return_integer(stored_integer(*call.self, "height"));
        });
    }
    engine.define("ImageTexture", "create_from_image", 2775144163, [](MethodCall& call) {
        Object* image = call.object(0);
        if (image == nullptr || !image->cls->is_a(call.engine.find_class("Image"))) {
            engine_error(call.engine, call.method.qualified(),
                         "Parameter \"p_image\" is null or not an Image.");
            return;
        }
        Object* texture = make_result(call, "ImageTexture");
        store_integer(*texture, "width", stored_integer(*image, "width"));
        store_integer(*texture, "height", stored_integer(*image, "height"));
    });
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
