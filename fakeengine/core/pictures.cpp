// SubViewports drawn at each frame's end as digests of what they show, their ViewportTextures,
// Images made from pictures, and PNG files written and read through libpng.
#include "core/pictures.h"

#include "core/controls.h"
#include "core/engine.h"
#include "core/files.h"
#include "core/node3d.h"
#include "core/scene.h"
#include "core/variant_ops.h"

#include <charconv>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#ifndef GD_FAKEENGINE_WITHOUT_PNG
#include <png.h>
#endif

namespace fakeengine {

namespace {

constexpr std::string_view function = "pictures";
constexpr const char* digest_key = "picture/digest";
constexpr std::int64_t error_ok = 0;
constexpr std::int64_t error_failed = 1;
constexpr std::int64_t error_file_cant_write = 13;
constexpr std::int64_t update_disabled = 0;
constexpr std::int64_t update_once = 1;
constexpr std::int64_t update_always = 4;
constexpr std::int64_t default_update_mode = 2; // when visible
constexpr std::int32_t default_size = 512;
// Pictures larger than this on a side are refused when read, so no file asks for gigabytes.
constexpr std::uint32_t largest_side = 16384;

bool is(const Engine& engine, const Object* object, std::string_view class_name) {
    const ClassInfo* cls = engine.find_class(class_name);
    return object != nullptr && cls != nullptr && object->cls->is_a(cls);
}

std::optional<std::uint64_t> stored_digest(const Object& object) {
    const auto found = object.properties.find(digest_key);
    if (found == object.properties.end() || found->second.type != Int) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(found->second.as<std::int64_t>());
}

void store_integer(Object& object, std::string_view key, std::int64_t value) {
    Variant& slot = object.properties[std::string(key)];
    variant_destroy(slot, function);
    variant_set_integer(slot, value);
}

std::int64_t stored_integer(const Object& object, std::string_view key, std::int64_t otherwise) {
    const auto found = object.properties.find(key);
    return found == object.properties.end() || found->second.type != Int
               ? otherwise
               : found->second.as<std::int64_t>();
}

void store_picture(Object& object, std::uint64_t digest, std::int64_t width, std::int64_t height) {
    store_integer(object, digest_key, static_cast<std::int64_t>(digest));
    store_integer(object, "width", width);
    store_integer(object, "height", height);
}

struct Size {
    std::int32_t width = default_size;
    std::int32_t height = default_size;
};

Size viewport_size(const Object& viewport) {
    Size size;
    const auto found = viewport.properties.find("size");
    if (found != viewport.properties.end() && found->second.type == Vector2i) {
        std::int32_t components[2] = {};
        native_from_variant(Vector2i, components, found->second, function);
        size = {components[0], components[1]};
    }
    return size;
}

std::int64_t update_mode(const Object& viewport) {
    return stored_integer(viewport, "render_target_update_mode", default_update_mode);
}

void engine_error(Engine& engine, std::string_view where, std::string message) {
    engine.scene->report_error(where, std::move(message));
}

Object* make_result(MethodCall& call, std::string_view class_name) {
    ClassInfo* cls = call.engine.find_class(class_name);
    Object* object = call.engine.construct(*cls, call.method.qualified());
    call.return_object(object);
    return object;
}

#ifndef GD_FAKEENGINE_WITHOUT_PNG
std::string hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

void write_bytes(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

struct Source {
    const std::vector<unsigned char>* bytes;
    std::size_t at;
};

void read_bytes(png_structp png, png_bytep data, std::size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (source->bytes->size() - source->at < length) {
        png_error(png, "the file ends early");
    }
    std::memcpy(data, source->bytes->data() + source->at, length);
    source->at += length;
}

// libpng's own messages are the stand-in's business, not the game's log: a fault ends the
// coding at its setjmp point quietly.
void quiet_warning(png_structp, png_const_charp) {}
[[noreturn]] void quiet_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

#endif

} // namespace

// ---- pixels and files ----------------------------------------------------------------------

std::vector<unsigned char> picture_pixels(std::uint64_t digest, std::int64_t width,
                                          std::int64_t height) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 4));
    std::uint64_t state = digest | 1;
    for (std::size_t at = 0; at < pixels.size(); at += 4) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const std::uint64_t mixed = state * 2685821657736338717ULL;
        pixels[at] = static_cast<unsigned char>(mixed >> 56);
        pixels[at + 1] = static_cast<unsigned char>(mixed >> 48);
        pixels[at + 2] = static_cast<unsigned char>(mixed >> 40);
        pixels[at + 3] = 255;
    }
    return pixels;
}

#ifndef GD_FAKEENGINE_WITHOUT_PNG
std::vector<unsigned char> encode_png(std::uint64_t digest, std::int64_t width,
                                      std::int64_t height) {
    std::vector<unsigned char> out;
    if (width <= 0 || height <= 0) {
        return out;
    }
    std::vector<unsigned char> pixels = picture_pixels(digest, width, height);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (std::int64_t row = 0; row < height; ++row) {
        rows[static_cast<std::size_t>(row)] = pixels.data() + row * width * 4;
    }
    std::string digest_text = hex(digest);
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return out;
    }
    png_set_write_fn(png, &out, write_bytes, nullptr);
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("digest");
    text.text = digest_text.data();
    text.text_length = digest_text.size();
    png_set_text(png, info, &text, 1);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::optional<DecodedPng> decode_png(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        return std::nullopt;
    }
    DecodedPng decoded;
    std::vector<png_bytep> rows;
    Source source{&bytes, 0};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_set_user_limits(png, largest_side, largest_side);
    png_set_read_fn(png, &source, read_bytes);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int color = png_get_color_type(png, info);
    // Every picture reads back as 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4) {
        png_error(png, "unexpected row size");
    }
    decoded.width = width;
    decoded.height = height;
    decoded.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    rows.resize(height);
    for (png_uint_32 row = 0; row < height; ++row) {
        rows[row] = decoded.pixels.data() + static_cast<std::size_t>(row) * width * 4;
    }
    png_read_image(png, rows.data());
    png_read_end(png, info);
    png_textp texts = nullptr;
    int count = 0;
    bool found = false;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(texts[i].key, "digest") == 0 && texts[i].text_length == 16) {
            decoded.digest = std::strtoull(texts[i].text, nullptr, 16);
            found = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!found) {
        // A picture made elsewhere: its digest is that of its pixels.
        std::uint64_t digest = 0xcbf29ce484222325ULL;
        for (unsigned char byte : decoded.pixels) {
            digest = (digest ^ byte) * 0x100000001b3ULL;
        }
        decoded.digest = digest;
    }
    return decoded;
}

#else
// A build without libpng (the Windows stand-in) writes and reads no picture files: saving fails and
// loading finds no picture, as with a file that cannot be coded.
std::vector<unsigned char> encode_png(std::uint64_t, std::int64_t, std::int64_t) {
    return {};
}

std::optional<DecodedPng> decode_png(const std::vector<unsigned char>&) {
    return std::nullopt;
}
#endif

// ---- viewports -----------------------------------------------------------------------------

Pictures::Pictures(Engine& engine) : engine_(engine) {}

namespace {

constexpr std::uint64_t fnv_offset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnv_prime = 0x100000001b3ULL;
// Ends each field of a digest; no UTF-8 text holds this byte.
constexpr char field_end = '\xff';

void feed_bytes(std::uint64_t& digest, std::string_view bytes) {
    for (char byte : bytes) {
        digest = (digest ^ static_cast<unsigned char>(byte)) * fnv_prime;
    }
}

// One node under a viewport, as its digest reads it. What the tree's shape fixes (depth, class,
// name) is kept as the bytes fed; what may change without a change of shape (whether the node is
// shown, its scene file) is read again at every drawing and compared with what was fed last.
struct DigestNode {
    const Object* node = nullptr;
    std::size_t end = 0; // one past the last node of its branch
    std::string head;    // depth, class and name, each ended
    bool shown = true;
    std::u32string path; // the scene file path fed last, empty when it had none
    std::string path_utf8;
    std::u32string text;         // the text it draws (a label's, a button's), fed last
    std::optional<double> value; // a range's value (a bar's), fed last
};

// What hides a viewport from above: a control or window shown by its "visible" property, or a
// 3D node shown by its own state.
struct Holder {
    const Object* node = nullptr;
    const Node3DState* node3d = nullptr; // set for a 3D node
};

// A SubViewport as the frame's end draws it, kept while the tree keeps its shape.
struct ViewportPlan {
    Object* viewport = nullptr;    // set by the frame's end, which may change its update mode
    std::vector<Holder> holders;   // the chain that may hide it; empty when nothing above can
    std::vector<DigestNode> nodes; // every node under it, in tree order
    bool drawn = false;            // `digest` is that of `nodes` as last read
    std::uint64_t digest = 0;
    // The viewport's digest as Pictures keeps it, found at its first drawing: the entry stays
    // until the viewport is freed, which changes the tree and so ends the plan.
    std::optional<std::uint64_t>* shown = nullptr;
};

// The tree's SubViewports in tree order, kept while the tree keeps its shape: the frame's end
// then visits only them instead of every node. Kept per Pictures here rather than in the class
// so the many files that include its header are left alone; the tree versions are unique in the
// process, so a list never outlives the tree it was made from. Every node a plan points at is in
// the tree while the version holds: leaving the tree or being freed changes it.
struct ViewportList {
    std::uint64_t tree_version = 0;
    const Object* root = nullptr;
    std::vector<ViewportPlan> plans;
};

std::unordered_map<const Pictures*, ViewportList>& viewport_lists() {
    static std::unordered_map<const Pictures*, ViewportList> lists;
    return lists;
}

// The scene file path a node carries, empty when it has none.
std::u32string_view scene_file_path(const Object& node) {
    const auto path = node.properties.find("scene_file_path");
    if (path == node.properties.end() || path->second.type != StringType) {
        return {};
    }
    const StringData* data = string_data(path->second.data, function);
    return data != nullptr ? std::u32string_view(data->text) : std::u32string_view();
}

// The text a node draws itself, empty when it has none.
std::u32string_view drawn_text(const Object& node) {
    const auto text = node.properties.find("text");
    if (text == node.properties.end() || text->second.type != StringType) {
        return {};
    }
    const StringData* data = string_data(text->second.data, function);
    return data != nullptr ? std::u32string_view(data->text) : std::u32string_view();
}

// A range's value as its bar draws it.
std::optional<double> drawn_value(const Object& node) {
    const auto value = node.properties.find("value");
    if (value == node.properties.end()) {
        return std::nullopt;
    }
    if (value->second.type == Float) {
        return value->second.as<double>();
    }
    if (value->second.type == Int) {
        return static_cast<double>(value->second.as<std::int64_t>());
    }
    return std::nullopt;
}

// The viewport's plan: the chain above it that may hide it, as Pictures::draw_frame has always
// read it, and every node below it in the order its digest feeds them.
ViewportPlan plan_viewport(Engine& engine, const Object& viewport, const ClassInfo* canvas_item,
                           const ClassInfo* window) {
    const Scene& scene = *engine.scene;
    World& world = *engine.world;
    ViewportPlan plan;
    const auto parent_of = [&](const Object* node) -> const Object* {
        const NodeState* above = scene.find(node);
        return above != nullptr ? above->parent : nullptr;
    };
    // What holds the viewport hides it: a hidden control above it (its chain of controls ending
    // at a window, which hides it when hidden), a hidden window right above it, or a hidden 3D
    // node such as the sprite that shows its texture (any hidden Node3D up the chain of
    // Node3Ds). Anything else holds it shown.
    const Object* parent = parent_of(&viewport);
    const auto is_window = [&](const Object* node) {
        return node != nullptr && window != nullptr && node->cls->is_a(window);
    };
    if (parent == nullptr) {
    } else if (canvas_item != nullptr && parent->cls->is_a(canvas_item)) {
        for (; parent != nullptr && parent->cls->is_a(canvas_item); parent = parent_of(parent)) {
            plan.holders.push_back({parent, nullptr});
        }
        if (is_window(parent)) {
            plan.holders.push_back({parent, nullptr});
        }
    } else if (world.is_node3d(parent)) {
        for (; parent != nullptr && world.is_node3d(parent); parent = parent_of(parent)) {
            plan.holders.push_back({parent, &world.node3d(parent)});
        }
    } else if (is_window(parent)) {
        plan.holders.push_back({parent, nullptr});
    }
    // Every child, internal ones too, straight from the node's own list, depth first.
    const auto walk = [&](const auto& self, const Object* node, int depth) -> void {
        const NodeState* state = scene.find(node);
        if (state == nullptr) {
            return;
        }
        for (const Object* child : state->children) {
            const std::size_t at = plan.nodes.size();
            plan.nodes.emplace_back();
            DigestNode& entry = plan.nodes.back();
            entry.node = child;
            char text[16];
            entry.head.assign(text, std::to_chars(text, text + sizeof text, depth).ptr);
            entry.head += field_end;
            entry.head += child->cls->name;
            entry.head += field_end;
            const NodeState* own = scene.find(child);
            entry.head += own != nullptr ? to_utf8(own->name) : std::string();
            entry.head += field_end;
            self(self, child, depth + 1);
            plan.nodes[at].end = plan.nodes.size();
        }
    };
    walk(walk, &viewport, 1);
    return plan;
}

// The viewport's digest as it shows now: the one drawn last when nothing it digests changed
// since, else made again from the plan.
std::uint64_t redraw(Engine& engine, ViewportPlan& plan) {
    bool changed = !plan.drawn;
    for (std::size_t at = 0; at < plan.nodes.size();) {
        DigestNode& entry = plan.nodes[at];
        const bool shown = engine.controls->visible(*entry.node);
        const std::u32string_view path = scene_file_path(*entry.node);
        if (shown != entry.shown) {
            entry.shown = shown;
            changed = true;
        }
        if (path != entry.path) {
            entry.path = path;
            entry.path_utf8 = to_utf8(path);
            changed = true;
        }
        if (const std::u32string_view text = drawn_text(*entry.node); text != entry.text) {
            entry.text = text;
            changed = true;
        }
        if (const std::optional<double> value = drawn_value(*entry.node); value != entry.value) {
            entry.value = value;
            changed = true;
        }
        // A hidden node's branch is not drawn, whatever it holds.
        at = shown ? at + 1 : entry.end;
    }
    if (!changed) {
        return plan.digest;
    }
    std::uint64_t digest = fnv_offset;
    for (std::size_t at = 0; at < plan.nodes.size();) {
        const DigestNode& entry = plan.nodes[at];
        feed_bytes(digest, entry.head);
        feed_bytes(digest, entry.path_utf8);
        feed_bytes(digest, std::string_view(&field_end, 1));
        feed_bytes(digest, entry.shown ? "visible\xff" : "hidden\xff");
        if (entry.shown) {
            feed_bytes(digest, to_utf8(entry.text));
            feed_bytes(digest, std::string_view(&field_end, 1));
            if (entry.value) {
                char text[32];
                feed_bytes(digest,
                           std::string_view(
                               text, std::to_chars(text, text + sizeof text, *entry.value).ptr));
            }
            feed_bytes(digest, std::string_view(&field_end, 1));
        }
        at = entry.shown ? at + 1 : entry.end;
    }
    plan.digest = digest;
    plan.drawn = true;
    return digest;
}

} // namespace

std::uint64_t Pictures::subtree_digest(const Object& viewport) const {
    ViewportPlan plan = plan_viewport(engine_, viewport, engine_.find_class("CanvasItem"),
                                      engine_.find_class("Window"));
    return redraw(engine_, plan);
}

void Pictures::draw_frame() {
    Scene& scene = *engine_.scene;
    if (scene.root() == nullptr) {
        return;
    }
    ViewportList& list = viewport_lists()[this];
    if (list.tree_version != scene.tree_version || list.root != scene.root()) {
        // Looked up once a walk, not once a node: the class table is read by name.
        const ClassInfo* sub_viewport = engine_.find_class("SubViewport");
        const ClassInfo* canvas_item = engine_.find_class("CanvasItem");
        const ClassInfo* window = engine_.find_class("Window");
        list.plans.clear();
        std::vector<Object*> pending{scene.root()};
        while (!pending.empty()) {
            Object* node = pending.back();
            pending.pop_back();
            if (sub_viewport != nullptr && node->cls->is_a(sub_viewport)) {
                ViewportPlan plan = plan_viewport(engine_, *node, canvas_item, window);
                plan.viewport = node;
                list.plans.push_back(std::move(plan));
            }
            if (const NodeState* state = scene.find(node); state != nullptr) {
                pending.insert(pending.end(), state->children.rbegin(), state->children.rend());
            }
        }
        list.tree_version = scene.tree_version;
        list.root = scene.root();
    }
    for (ViewportPlan& plan : list.plans) {
        Object* node = plan.viewport;
        const std::int64_t mode = update_mode(*node);
        bool draw = false;
        if (mode == update_always) {
            draw = true;
        } else if (mode == update_once) {
            draw = true;
            store_integer(*node, "render_target_update_mode", update_disabled);
        } else if (mode != update_disabled) {
            // Hidden when anything in the chain above it is hidden.
            draw = true;
            for (const Holder& holder : plan.holders) {
                if (holder.node3d != nullptr ? !holder.node3d->visible
                                             : !engine_.controls->visible(*holder.node)) {
                    draw = false;
                    break;
                }
            }
        }
        if (draw) {
            if (plan.shown == nullptr) {
                plan.shown = &viewports_[node->id].digest;
            }
            *plan.shown = redraw(engine_, plan);
        }
    }
}

std::optional<std::uint64_t> Pictures::digest_of(const Object* object) const {
    if (object == nullptr) {
        return std::nullopt;
    }
    if (is(engine_, object, "Viewport")) {
        const auto found = viewports_.find(object->id);
        return found != viewports_.end() ? found->second.digest : std::nullopt;
    }
    if (const Object* viewport = viewport_of_texture(*object); viewport != nullptr) {
        return digest_of(viewport);
    }
    for (const char* carrier : {"icon", "texture"}) {
        if (!is(engine_, object, "Control")) {
            break;
        }
        const auto found = object->properties.find(carrier);
        if (found != object->properties.end() && found->second.type == ObjectType) {
            return digest_of(variant_object(found->second));
        }
    }
    return stored_digest(*object);
}

Object* Pictures::texture_of(Object& viewport) {
    ViewportState& state = viewports_[viewport.id];
    if (Object* known = engine_.objects.find(state.texture); known != nullptr) {
        return known;
    }
    Object* texture =
        engine_.construct(*engine_.find_class("ViewportTexture"), "Viewport.get_texture");
    object_reference(texture); // the engine's own reference, held while the viewport lives
    state.texture = texture->id;
    texture_viewport_[texture->id] = viewport.id;
    return texture;
}

Object* Pictures::viewport_of_texture(const Object& texture) const {
    const auto found = texture_viewport_.find(texture.id);
    return found != texture_viewport_.end() ? engine_.objects.find(found->second) : nullptr;
}

void Pictures::bind_texture(const Object& texture, const Object& viewport) {
    texture_viewport_[texture.id] = viewport.id;
}

void Pictures::release(Object* object) {
    if (object != nullptr) {
        // A scene's own texture going: nothing holds it here.
        texture_viewport_.erase(object->id);
    }
    const auto found = object != nullptr ? viewports_.find(object->id) : viewports_.end();
    if (found == viewports_.end()) {
        return;
    }
    const std::uint64_t texture = found->second.texture;
    viewports_.erase(found);
    if (Object* held = engine_.objects.find(texture); held != nullptr) {
        texture_viewport_.erase(texture);
        object_unreference(held, "viewport release");
    }
}

void Pictures::shutdown() {
    viewport_lists().erase(this);
    std::vector<std::uint64_t> held;
    for (const auto& [viewport, state] : viewports_) {
        held.push_back(state.texture);
    }
    viewports_.clear();
    texture_viewport_.clear();
    for (std::uint64_t id : held) {
        if (Object* texture = engine_.objects.find(id); texture != nullptr) {
            object_unreference(texture, "engine shutdown");
        }
    }
}

// ---- the methods ---------------------------------------------------------------------------

void install_picture_methods(Engine& engine) {
    auto pictures = [](MethodCall& call) -> Pictures& { return *call.engine.pictures; };

    define_described(engine, "SubViewport", "get_size", [](MethodCall& call) {
        const Size size = viewport_size(*call.self);
        const std::int32_t components[2] = {size.width, size.height};
        variant_from_native(call.result, Vector2i, components, call.method.qualified());
    });
    define_described(engine, "SubViewport", "set_size", [](MethodCall& call) {
        Variant& slot = call.self->properties["size"];
        variant_destroy(slot, function);
        variant_copy(slot, call.argument(0), function);
    });
    define_described(engine, "SubViewport", "get_update_mode",
                     [](MethodCall& call) { call.return_integer(update_mode(*call.self)); });
    define_described(engine, "SubViewport", "set_update_mode", [](MethodCall& call) {
        const std::int64_t mode = call.integer(0);
        if (enum_value_described(call.engine, "SubViewport.UpdateMode", mode,
                                 call.method.qualified())) {
            store_integer(*call.self, "render_target_update_mode", mode);
        }
    });
    define_described(engine, "Viewport", "get_texture", [pictures](MethodCall& call) {
        call.return_object(pictures(call).texture_of(*call.self));
    });
    for (const char* dimension : {"get_width", "get_height"}) {
        const bool width = std::string_view(dimension) == "get_width";
        define_described(engine, "Texture2D", dimension, [pictures, width](MethodCall& call) {
            if (const Object* viewport = pictures(call).viewport_of_texture(*call.self)) {
                const Size size = viewport_size(*viewport);
                call.return_integer(width ? size.width : size.height);
                return;
            }
            call.return_integer(stored_integer(*call.self, width ? "width" : "height", 0));
        });
    }
    define_described(engine, "Image", "get_width", [](MethodCall& call) {
        call.return_integer(stored_integer(*call.self, "width", 0));
    });
    define_described(engine, "Image", "get_height", [](MethodCall& call) {
        call.return_integer(stored_integer(*call.self, "height", 0));
    });
    define_described(engine, "Texture2D", "get_image", [pictures](MethodCall& call) {
        const Object* viewport = pictures(call).viewport_of_texture(*call.self);
        const std::optional<std::uint64_t> digest = pictures(call).digest_of(call.self);
        if (!digest) {
            engine_error(call.engine, call.method.qualified(),
                         viewport != nullptr
                             ? "The viewport " + to_utf8(call.engine.scene->path_of(viewport)) +
                                   " was never drawn, so its texture has no image."
                             : "The texture has no image.");
            return;
        }
        std::int64_t width = stored_integer(*call.self, "width", 0);
        std::int64_t height = stored_integer(*call.self, "height", 0);
        if (viewport != nullptr) {
            const Size size = viewport_size(*viewport);
            width = size.width;
            height = size.height;
        }
        Object* image = make_result(call, "Image");
        store_picture(*image, *digest, width, height);
    });
    define_described(engine, "Image", "save_png", [](MethodCall& call) {
        const std::string path = to_utf8(call.text(0));
        const std::optional<std::uint64_t> digest = stored_digest(*call.self);
        const std::int64_t width = stored_integer(*call.self, "width", 0);
        const std::int64_t height = stored_integer(*call.self, "height", 0);
        if (!digest || width <= 0 || height <= 0) {
            engine_error(call.engine, call.method.qualified(),
                         "Condition \"is_empty()\" is true. Returning: ERR_INVALID_PARAMETER");
            call.return_integer(31);
            return;
        }
        Resolved target{};
        if (const std::int64_t code = writable_path(call.engine, path, target); code != error_ok) {
            engine_error(call.engine, call.method.qualified(),
                         "Can't save PNG at path: '" + path + "'.");
            call.return_integer(code);
            return;
        }
        const std::vector<unsigned char> bytes = encode_png(*digest, width, height);
        if (bytes.empty()) {
            call.return_integer(error_failed);
            return;
        }
        std::ofstream file(target.disk, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            call.return_integer(error_file_cant_write);
            return;
        }
        call.engine.pictures->saved.push_back({path, *digest, call.engine.frame});
        call.return_integer(error_ok);
    });
    define_described(engine, "Image", "load_from_file", [](MethodCall& call) {
        const std::string path = to_utf8(call.text(0));
        const std::optional<Resolved> found = resolve(call.engine, path);
        std::vector<unsigned char> bytes;
        if (found) {
            std::ifstream file(found->disk, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        const std::optional<DecodedPng> decoded = decode_png(bytes);
        if (!decoded) {
            engine_error(call.engine, call.method.qualified(),
                         "Error opening file '" + path + "'.");
            return;
        }
        Object* image = make_result(call, "Image");
        store_picture(*image, decoded->digest, decoded->width, decoded->height);
    });
    define_described(engine, "ImageTexture", "create_from_image", [](MethodCall& call) {
        Object* image = call.object(0);
        if (!is(call.engine, image, "Image")) {
            engine_error(call.engine, call.method.qualified(),
                         "Parameter \"p_image\" is null or not an Image.");
            return;
        }
        Object* texture = make_result(call, "ImageTexture");
        store_integer(*texture, "width", stored_integer(*image, "width", 0));
        store_integer(*texture, "height", stored_integer(*image, "height", 0));
        if (const std::optional<std::uint64_t> digest = stored_digest(*image)) {
            store_integer(*texture, digest_key, static_cast<std::int64_t>(*digest));
        }
    });
}

} // namespace fakeengine
