// ResourceLoader and its cache, text scenes and text resources, PackedScene instantiation and
// packing, and the project settings read from project.godot.
#include "core/resources.h"

#include "core/engine.h"
#include "core/files.h"
#include "core/pictures.h"
#include "core/scene.h"
#include "core/signals.h"
#include "core/variant_ops.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fakeengine {

namespace {

namespace fs = std::filesystem;
// Turns project files into live objects. load consults the cache and otherwise goes through
// load_file, which picks a loader by extension; load_text parses scenes and resources and calls
// load_file again for the files they name. A scene's nodes are not made at that point: they wait
// as SceneData in scenes_, keyed by the PackedScene object, until instantiate builds a tree from
// them, and pack writes such data from a tree. The cache holds object ids, so it keeps nothing
// alive. Settings load on first use and are released by shutdown.
constexpr std::string_view function = "resource loader";
// Scenes instanced inside scenes deeper than this are refused.
constexpr int deepest_instancing = 32;

// Releases the values a SceneData owns: external and internal resources and the node properties.
// The containers are cleared afterwards so that no dead value stays behind to be destroyed again.
// Connections hold names and flags and need no such step.
void discard(SceneData& data) {
    for (auto& [id, value] : data.external) {
        variant_destroy(value, function);
    }
    for (auto& [id, value] : data.internal) {
        variant_destroy(value, function);
    }
    for (SceneNode& node : data.nodes) {
        for (auto& [name, value] : node.values) {
            variant_destroy(value, function);
        }
    }
    data.external.clear();
    data.internal.clear();
    data.nodes.clear();
}

// Runs when the last shared_ptr lets go, which may be after the entry in scenes_ is gone if an
// instantiation still holds the data.
struct SceneDataDeleter {
    void operator()(SceneData* data) const {
        discard(*data);
        delete data;
    }
};

// SceneData has to be made here: a plain make_shared would free the memory without running
// discard, and the values inside would not be released.
std::shared_ptr<SceneData> new_scene_data() {
    return std::shared_ptr<SceneData>(new SceneData, SceneDataDeleter{});
}

// Only the path is lowered, so "A.PNG" matches ".png", while the endings must be given in lower
// case. Taking characters as unsigned char keeps tolower from being handed a negative value.
bool has_extension(std::string_view path, std::initializer_list<std::string_view> endings) {
    std::string lower(path);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char character) {
        return static_cast<char>(std::tolower(character));
    });
    for (std::string_view ending : endings) {
        if (lower.ends_with(ending)) {
            return true;
        }
    }
    return false;
}

// Ids may be written as text or as a bare number, and both become text, so id=1 and id="1" name
// the same entry. An absent attribute or another kind gives an empty id, which the callers refuse.
std::string id_of(const TextValue* value) {
    if (value == nullptr) {
        return {};
    }
    if (value->kind == TextValue::Kind::String) {
        return value->text;
    }
    if (value->kind == TextValue::Kind::Int) {
        return std::to_string(value->integer);
    }
    return {};
}

// The cache mode the resources a file names are loaded with.
std::int64_t nested_mode(std::int64_t mode) {
    // The deep modes carry on into the files below. Plain ignore and replace hold for the outer
    // file alone, so what it names may come from the cache.
    return mode == cache_mode::ignore_deep || mode == cache_mode::replace_deep ? mode
                                                                               : cache_mode::reuse;
}

} // namespace

Resources::Resources(Engine& engine) : engine_(engine) {}

// Values still held here at the end were reported as leaks by then; the engine's value table
// is gone, so they are dropped without their destructors.
Resources::~Resources() {
    for (auto& [object, data] : scenes_) {
        // With the containers emptied first, discard finds nothing to destroy when the shared_ptr
        // deleter runs later.
        data->external.clear();
        data->internal.clear();
        data->nodes.clear();
    }
}

// last_error keeps the first message of a load. Nested failures report before the files that named
// them, so it holds the root cause, while the later messages still go to the scene's error report.
void Resources::report(std::string message) {
    if (last_error.empty()) {
        last_error = message;
    }
    engine_.scene->report_error("ResourceLoader.load", std::move(message));
}

std::optional<std::string> Resources::disk_path(std::string_view path) const {
    std::optional<Resolved> resolved = resolve(engine_, path);
    if (!resolved) {
        return std::nullopt;
    }
    return std::move(resolved->disk);
}

std::string Resources::globalize_path(std::string_view path) const {
    if (path.starts_with("res://")) {
        std::string base = engine_.options.project_dir;
        return path.size() == 6 ? base : base + "/" + std::string(path.substr(6));
    }
    if (path.starts_with("user://")) {
        return path.size() == 7 ? engine_.user_dir
                                : engine_.user_dir + "/" + std::string(path.substr(7));
    }
    return std::string(path);
}

std::string Resources::localize_path(std::string_view path) const {
    if (path.starts_with("res://") || path.starts_with("user://")) {
        return std::string(path);
    }
    std::string base = engine_.options.project_dir;
    // The character after the base must be a slash or the end, otherwise "/game2/a.tscn" would
    // count as inside "/game".
    if (!base.empty() && path.starts_with(base) &&
        (path.size() == base.size() || path[base.size()] == '/')) {
        std::string_view rest = path.substr(base.size());
        if (!rest.empty()) {
            rest.remove_prefix(1);
        }
        return "res://" + std::string(rest);
    }
    if (!path.starts_with("/")) {
        return "res://" + std::string(path);
    }
    return std::string(path);
}

bool Resources::exists(std::string_view path) const {
    std::optional<std::string> disk = disk_path(path);
    std::error_code error;
    // Given an error_code, the file test answers false on a failure where the other overload would
    // throw.
    return disk && fs::is_regular_file(*disk, error);
}

// An entry can outlive its object, because cache_ holds ids and no references, so the id is looked
// up among the live objects too.
bool Resources::has_cached(std::string_view path) const {
    auto found = cache_.find(path);
    return found != cache_.end() && engine_.objects.find(found->second) != nullptr;
}

// Starts a fresh load and clears last_error, which is why nested loads call load_file directly:
// going through here would wipe the first error. `result` is overwritten without being destroyed,
// so it must own nothing when passed in.
void Resources::load(std::string_view path, std::string_view type_hint, std::int64_t mode,
                     Variant& result) {
    last_error.clear();
    result = Variant{};
    std::string wanted(path);
    if (mode == cache_mode::reuse) {
        auto found = cache_.find(wanted);
        // The id of a dead object falls through to load_file, which puts the new object's id in
        // its place.
        if (found != cache_.end()) {
            if (Object* cached = engine_.objects.find(found->second)) {
                variant_set_object(result, cached);
                return;
            }
        }
    }
    load_file(wanted, type_hint, mode, result);
}

// Loads from disk without a look at the cache; that is up to the callers. When it returns false
// the error has already been reported.
bool Resources::load_file(const std::string& path, std::string_view type_hint, std::int64_t mode,
                          Variant& result) {
    result = Variant{};
    // loading_ lists the text files being read right now. If a.tscn names b.tscn and b.tscn names
    // an uncached a.tscn, the second request for a.tscn is caught here; without the test the calls
    // would not end.
    if (std::find(loading_.begin(), loading_.end(), path) != loading_.end()) {
        report(path + ": the resource depends on itself (cyclic loading).");
        return false;
    }
    std::optional<std::string> disk = disk_path(path);
    std::error_code error;
    if (!disk || !fs::is_regular_file(*disk, error)) {
        report("Resource file not found: " + path + " (expected type: " + std::string(type_hint) +
               ")");
        return false;
    }
    Object* object = nullptr;
    if (has_extension(path, {".tscn", ".tres"})) {
        if (!load_text(path, *disk, mode, result)) {
            return false;
        }
        object = variant_object(result);
    } else if (has_extension(path, {".png", ".jpg", ".jpeg", ".webp", ".svg", ".bmp", ".tga"})) {
        // Pictures load as the imported texture the engine would give; nothing is decoded.
        const ClassInfo* texture = engine_.find_class("CompressedTexture2D");
        if (texture == nullptr) {
            report("No loader found for resource: " + path);
            return false;
        }
        object = engine_.objects.create(texture);
        variant_set_object(result, object);
    } else {
        report("No loader found for resource: " + path +
               " (expected type: " + std::string(type_hint) + ")");
        return false;
    }
    Variant text{};
    variant_set_text(text, from_utf8(path), function);
    // Set in one place for both kinds of loader. `object` is filled by now, from load_text's
    // result or with the new texture.
    set_loaded_property(*object, "resource_path", text);
    variant_destroy(text, function);
    // The ignore modes leave an older entry in place, while reuse and the replace modes point the
    // path at the new object. This comes after the load has succeeded, so a failed one does not
    // touch this path's entry.
    if (mode != cache_mode::ignore && mode != cache_mode::ignore_deep) {
        cache_[path] = object->id;
    }
    return true;
}

bool Resources::load_text(const std::string& path, const std::string& disk, std::int64_t mode,
                          Variant& result) {
    std::ifstream file(disk, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    // Copying an empty file sets the fail bit on `contents`, not on `file`, so an empty file gets
    // past this test and one that did not open is stopped.
    if (!file) {
        report(path + ": the file cannot be read.");
        return false;
    }
    std::string text = contents.str();
    TextDocument document;
    std::string error;
    if (!parse_text_document(text, path, document, error)) {
        report(error);
        return false;
    }
    auto where = [&](int line) { return path + ":" + std::to_string(line) + ": "; };
    if (document.sections.empty() ||
        (document.sections[0].tag != "gd_scene" && document.sections[0].tag != "gd_resource")) {
        report(where(document.sections.empty() ? 1 : document.sections[0].line) +
               "the file does not begin with [gd_scene] or [gd_resource].");
        return false;
    }
    const TextSection& head = document.sections[0];
    bool is_scene = head.tag == "gd_scene";
    if (!head.properties.empty()) {
        report(where(head.properties[0].line) + "a property before any resource or node.");
        return false;
    }
    // Takes the path off loading_ on every way out of this method. It stands right before the
    // push_back so that no return can come between the two and pop another file's path.
    struct Loading {
        std::vector<std::string>& paths;
        ~Loading() { paths.pop_back(); }
    } loading{loading_};
    loading_.push_back(path);

    // The sections below put their values in here. An early return drops this reference, and the
    // deleter then releases what these tables had collected.
    std::shared_ptr<SceneData> data = new_scene_data();
    data->path = path;
    Object* main = nullptr; // the resource of a .tres
    // The tables hold what was read so far, so a reference to a later section fails. The message
    // carries no position; the caller adds the file and line of the property.
    auto resolver = [&data](bool sub, std::string_view id, std::string& message) -> Object* {
        auto& table = sub ? data->internal : data->external;
        auto found = table.find(id);
        if (found == table.end()) {
            message = std::string(sub ? "SubResource" : "ExtResource") + "(\"" + std::string(id) +
                      "\") is not declared above";
            return nullptr;
        }
        return variant_object(found->second);
    };
    // Applies the property lines of a section to an object.
    auto apply = [&](Object& object, const std::vector<TextProperty>& properties) {
        for (const TextProperty& property : properties) {
            Variant value{};
            std::string message;
            // The first unreadable value ends the section. Properties before it stay set, so
            // callers must give up the object when they get false.
            if (!text_to_variant(property.value, value, resolver, message)) {
                report(where(property.line) + message + ".");
                return false;
            }
            set_loaded_property(object, property.name, value);
            variant_destroy(value, function);
        }
        return true;
    };
    // Returns false so that a section can end with `return fail_with(...)`. `main` is null while a
    // scene is read, so the release concerns a half filled .tres resource.
    auto fail_with = [&](int line, std::string message) {
        report(where(line) + message);
        if (main != nullptr) {
            object_unreference(main, function);
        }
        return false;
    };
    if (!is_scene) {
        std::string type = head.text("type");
        const ClassInfo* cls = engine_.find_class(type);
        const ClassInfo* resource = engine_.find_class("Resource");
        // The last clause refuses engine classes that cannot be made, such as abstract ones,
        // unless an extension stands behind them. A class without api data passes it.
        if (cls == nullptr || resource == nullptr || !cls->is_a(resource) ||
            (cls->api != nullptr && !cls->instantiable && cls->extension == nullptr)) {
            report(where(head.line) +
                   "[gd_resource] needs the type of a Resource that can be "
                   "made, not \"" +
                   type + "\".");
            return false;
        }
        main = engine_.construct(*cls, function);
        if (main == nullptr) {
            report(where(head.line) + "the resource " + type + " could not be made.");
            return false;
        }
    }
    for (std::size_t i = 1; i < document.sections.size(); ++i) {
        const TextSection& section = document.sections[i];
        if (section.tag == "ext_resource") {
            std::string target = section.text("path");
            std::string id = id_of(section.attribute("id"));
            if (target.empty() || id.empty()) {
                return fail_with(section.line, "[ext_resource] needs a path and an id.");
            }
            // emplace would quietly keep the first of two equal ids, so a repeated one is refused
            // before its file is loaded.
            if (data->external.count(id) != 0) {
                return fail_with(section.line,
                                 "the ext_resource id \"" + id + "\" is taken twice.");
            }
            Variant loaded{};
            std::int64_t nested = nested_mode(mode);
            // The cache is asked here because load_file does not do so. In reuse mode a texture
            // named by two scenes is thus one shared object, as long as it is still alive.
            auto cached = cache_.find(target);
            Object* reused = nested == cache_mode::reuse && cached != cache_.end()
                                 ? engine_.objects.find(cached->second)
                                 : nullptr;
            if (reused != nullptr) {
                variant_set_object(loaded, reused);
            } else if (!load_file(target, section.text("type"), nested, loaded)) {
                // load_file has already reported the cause. This message adds where the file was
                // named, and last_error stays with the cause.
                return fail_with(section.line,
                                 "the ext_resource \"" + target + "\" cannot be loaded.");
            }
            // The table takes over `loaded` as it is, which is why it is not destroyed here;
            // discard does so later.
            data->external.emplace(id, loaded);
        } else if (section.tag == "sub_resource") {
            std::string type = section.text("type");
            std::string id = id_of(section.attribute("id"));
            const ClassInfo* cls = engine_.find_class(type);
            const ClassInfo* resource = engine_.find_class("Resource");
            if (id.empty() || cls == nullptr || resource == nullptr || !cls->is_a(resource) ||
                (cls->api != nullptr && !cls->instantiable && cls->extension == nullptr)) {
                return fail_with(section.line, "[sub_resource] needs an id and the type of a "
                                               "Resource that can be made, not \"" +
                                                   type + "\".");
            }
            if (data->internal.count(id) != 0) {
                return fail_with(section.line,
                                 "the sub_resource id \"" + id + "\" is taken twice.");
            }
            Object* object = engine_.construct(*cls, function);
            if (object == nullptr) {
                return fail_with(section.line, "the sub_resource " + type + " could not be made.");
            }
            Variant held{};
            variant_set_object(held, object);
            // Entered before its properties are applied, so if one of them fails the table already
            // owns the object and the deleter releases it.
            data->internal.emplace(id, held);
            // apply has reported its own error, so `main` is released by hand; fail_with would
            // report a second time.
            if (!apply(*object, section.properties)) {
                if (main != nullptr) {
                    object_unreference(main, function);
                }
                return false;
            }
        } else if (section.tag == "node" && is_scene) {
            SceneNode node;
            node.line = section.line;
            node.name = section.text("name");
            node.type = section.text("type");
            node.parent = section.text("parent");
            const TextValue* instance = section.attribute("instance");
            if (instance != nullptr) {
                if (instance->kind != TextValue::Kind::Call || instance->text != "ExtResource" ||
                    instance->items.size() != 1) {
                    return fail_with(section.line, "instance= must be an ExtResource(\"id\").");
                }
                node.instance = id_of(&instance->items[0]);
                auto found = data->external.find(node.instance);
                const ClassInfo* packed = engine_.find_class("PackedScene");
                Object* scene =
                    found != data->external.end() ? variant_object(found->second) : nullptr;
                // Only a PackedScene may stand here, since instantiate_into later uses this id to
                // find the SceneData of the inner scene.
                if (scene == nullptr || !scene->cls->is_a(packed)) {
                    return fail_with(section.line, "instance=ExtResource(\"" + node.instance +
                                                       "\") is not a scene declared above.");
                }
            }
            // An instance may stand in for the type, and if both are given instantiate_into goes
            // by the instance.
            if (node.name.empty() || (node.type.empty() && node.instance.empty())) {
                return fail_with(section.line, "[node] needs a name and a type or an instance.");
            }
            // The first node is the root, from which the parent paths start: a child of the root
            // has parent=".", and a child of that child A has parent="A".
            bool first = data->nodes.empty();
            bool has_parent = section.attribute("parent") != nullptr;
            if (first && has_parent) {
                return fail_with(section.line, "the first node must not have a parent.");
            }
            if (!first && node.parent.empty()) {
                return fail_with(section.line, "a node after the first needs a parent.");
            }
            if (const TextValue* groups = section.attribute("groups")) {
                if (groups->kind != TextValue::Kind::Array) {
                    return fail_with(section.line, "groups= must be a list of names.");
                }
                for (const TextValue& group : groups->items) {
                    if (group.kind != TextValue::Kind::String &&
                        group.kind != TextValue::Kind::StringName) {
                        return fail_with(section.line, "groups= must be a list of names.");
                    }
                    node.groups.push_back(group.text);
                }
            }
            if (const TextValue* unique = section.attribute("unique_name_in_owner")) {
                node.unique = unique->kind == TextValue::Kind::Bool && unique->boolean;
            }
            for (const TextProperty& property : section.properties) {
                // The flag may stand in the heading or on a property line, and the property line
                // wins because it is read later. It is kept out of `values` so that it is not set
                // as an ordinary property.
                if (property.name == "unique_name_in_owner") {
                    node.unique =
                        property.value.kind == TextValue::Kind::Bool && property.value.boolean;
                    continue;
                }
                Variant value{};
                std::string message;
                if (!text_to_variant(property.value, value, resolver, message)) {
                    return fail_with(property.line, message + ".");
                }
                // The list takes over the value. Once the node is stored in `data`, discard
                // releases it, and until then instantiate_into can read it again for further
                // instances.
                node.values.emplace_back(property.name, value);
            }
            data->nodes.push_back(std::move(node));
        } else if (section.tag == "connection" && is_scene) {
            SceneConnection connection;
            connection.line = section.line;
            connection.signal = section.text("signal");
            connection.from = section.text("from");
            connection.to = section.text("to");
            connection.method = section.text("method");
            // Without a number in flags the connection keeps the default SceneConnection gives it.
            if (const TextValue* flags = section.attribute("flags");
                flags != nullptr && flags->kind == TextValue::Kind::Int) {
                connection.flags = static_cast<std::uint32_t>(flags->integer);
            }
            if (connection.signal.empty() || connection.from.empty() || connection.to.empty() ||
                connection.method.empty()) {
                return fail_with(section.line,
                                 "[connection] needs a signal, from, to and a method.");
            }
            // An empty list changes nothing and is let through. Other binds stop the load, since a
            // connection made without them would call its method with too few arguments.
            if (const TextValue* binds = section.attribute("binds");
                binds != nullptr &&
                !(binds->kind == TextValue::Kind::Array && binds->items.empty())) {
                return fail_with(section.line, "[connection] binds are not supported.");
            }
            data->connections.push_back(std::move(connection));
        } else if (section.tag == "resource" && !is_scene) {
            // Fills the object made before the loop. `main` cannot be null here, because a .tres
            // whose object could not be made has returned by then.
            if (!apply(*main, section.properties)) {
                object_unreference(main, function);
                return false;
            }
        } else if (section.tag == "editable" && is_scene) {
            // Editable children only matter to the editor.
        } else {
            return fail_with(section.line, "the section [" + section.tag + "] has no place in a " +
                                               (is_scene ? "scene." : "resource."));
        }
    }
    if (is_scene) {
        const ClassInfo* packed = engine_.find_class("PackedScene");
        // Made last, so a failed load leaves no PackedScene behind. The data is filed under the
        // object's address, so release must erase it when the object dies, or a new object at that
        // address would inherit it.
        main = engine_.objects.create(packed);
        scenes_[main] = data;
    }
    variant_set_object(result, main);
    return true;
}

// Hands out a shared reference, so the data lives on while a caller works with it, even if its
// entry in scenes_ goes.
std::shared_ptr<SceneData> Resources::scene_data(const Object* object) const {
    auto found = scenes_.find(object);
    return found == scenes_.end() ? nullptr : found->second;
}

// Data the object had before is released unless somebody else still shares it.
void Resources::set_scene_data(const Object* object, std::shared_ptr<SceneData> data) {
    scenes_[object] = std::move(data);
}

// Most useful for scenes, but it may be called with other objects: they have no entry, and erase
// then does nothing.
void Resources::release(Object* object) {
    scenes_.erase(object);
}

// Applies the same test as instantiate, so true means there are nodes to make, not that making
// them will succeed.
bool Resources::can_instantiate(const Object* packed_scene) const {
    std::shared_ptr<SceneData> data = scene_data(packed_scene);
    return data != nullptr && !data->nodes.empty();
}

Object* Resources::instantiate(Object* packed_scene) {
    last_error.clear();
    std::shared_ptr<SceneData> data = scene_data(packed_scene);
    // instantiate_into relies on at least one node, as it reads nodes.front() and made.front(), so
    // an empty scene has to stop here.
    if (data == nullptr || data->nodes.empty()) {
        engine_.scene->report_error(
            "PackedScene.instantiate",
            "Failed to instantiate scene state of \"" + (data ? data->path : std::string()) +
                "\", node count is 0. Make sure the PackedScene resource is valid.");
        return nullptr;
    }
    std::vector<Object*> made;
    if (!instantiate_into(*data, made, 0)) {
        // `made` holds what was built before the failure. The nodes after the first were added
        // below it, so the root is the one to destroy; an empty list means the root itself failed.
        if (!made.empty()) {
            engine_.destroy_object(made.front(), function);
        }
        return nullptr;
    }
    return made.front();
}

// Builds one scene into `made`, root first, and calls itself for instanced scenes, each with its
// own list. Nodes and properties come first, then texture binding, then connections, as the last
// two may name a node that stands later in the file. On false the caller must destroy made.front()
// if there is one.
bool Resources::instantiate_into(const SceneData& data, std::vector<Object*>& made, int depth) {
    Scene& scene = *engine_.scene;
    auto fail_at = [&](int line, std::string message) {
        engine_.scene->report_error("PackedScene.instantiate",
                                    data.path + ":" + std::to_string(line) + ": " + message);
        // An inner scene fails before the outer one returns, so the message kept is the one
        // closest to the cause.
        if (last_error.empty()) {
            last_error = data.path + ":" + std::to_string(line) + ": " + message;
        }
        return false;
    };
    // The outermost scene has depth 0, so 32 levels below it pass and depth 33 is refused. Without
    // a limit a scene that reached itself would recurse until the stack ran out.
    if (depth > deepest_instancing) {
        return fail_at(data.nodes.front().line, "scenes are instanced too deeply.");
    }
    const ClassInfo* node_class = engine_.find_class("Node");
    const ClassInfo* viewport_texture = engine_.find_class("ViewportTexture");
    // A ViewportTexture is always local to its scene: each instance gets its own, which shows
    // the viewport its path names from this instance's root once every node is made.
    struct LocalTexture {
        Variant held{};
        int line = 0;
    };
    std::vector<LocalTexture> local_textures;
    // Releases the values in the list on every way out, early failures included. It is declared
    // after local_textures and so is destroyed before the list it walks.
    struct ReleaseTextures {
        std::vector<LocalTexture>& textures;
        ~ReleaseTextures() {
            for (LocalTexture& local : textures) {
                variant_destroy(local.held, function);
            }
        }
    } release_textures{local_textures};
    for (const SceneNode& entry : data.nodes) {
        Object* node = nullptr;
        if (!entry.instance.empty()) {
            auto found = data.external.find(entry.instance);
            Object* packed = found != data.external.end() ? variant_object(found->second) : nullptr;
            std::shared_ptr<SceneData> inner = packed ? scene_data(packed) : nullptr;
            if (inner == nullptr || inner->nodes.empty()) {
                return fail_at(entry.line, "the instanced scene has no nodes.");
            }
            std::vector<Object*> inner_made;
            if (!instantiate_into(*inner, inner_made, depth + 1)) {
                // The inner tree is not part of the outer `made`, so the callers could not find it
                // to destroy it. The inner call has already reported the error.
                if (!inner_made.empty()) {
                    engine_.destroy_object(inner_made.front(), function);
                }
                return false;
            }
            // The inner scene's root takes the place of this entry's node, so the name, properties
            // and groups below go on top of what the inner scene gave it.
            node = inner_made.front();
        } else {
            const ClassInfo* cls = engine_.find_class(entry.type);
            if (cls == nullptr || !cls->is_a(node_class)) {
                return fail_at(entry.line, "the type \"" + entry.type + "\" is not a Node class.");
            }
            if (cls->api != nullptr && !cls->instantiable && cls->extension == nullptr) {
                return fail_at(entry.line, "the class " + entry.type + " cannot be instantiated.");
            }
            node = engine_.construct(*cls, function);
            if (node == nullptr) {
                return fail_at(entry.line, "the node " + entry.name + " could not be made.");
            }
        }
        scene.node(node)->name = from_utf8(entry.name);
        // Properties first, as the engine sets them before the node joins its parent.
        for (const auto& [name, value] : entry.values) {
            const Object* shared = variant_object(value);
            if (shared == nullptr || viewport_texture == nullptr ||
                !shared->cls->is_a(viewport_texture)) {
                set_loaded_property(*node, name, value);
                continue;
            }
            LocalTexture local;
            local.line = entry.line;
            Object* texture = engine_.objects.create(viewport_texture);
            // The new texture gets its own values, viewport_path among them, so binding it leaves
            // the texture in the scene data as it was.
            for (const auto& [key, held] : shared->properties) {
                Variant copy{};
                variant_copy(copy, held, function);
                texture->properties.emplace(key, copy);
            }
            variant_set_object(local.held, texture);
            set_loaded_property(*node, name, local.held);
            // Kept until the node loop ends, since the viewport may stand further down in the
            // file. The list takes over local.held, which release_textures gives up at the end.
            local_textures.push_back(local);
        }
        if (made.empty()) {
            made.push_back(node);
        } else {
            std::u32string parent_path = from_utf8(entry.parent);
            // Parent paths start at the root, so a parent must have been made by an earlier entry.
            // When that fails the node is neither in the tree nor in `made` and has to be
            // destroyed on the spot.
            Object* parent = scene.resolve(made.front(), parent_path);
            if (parent == nullptr) {
                engine_.destroy_object(node, function);
                return fail_at(entry.line, "the parent \"" + entry.parent + "\" of " + entry.name +
                                               " is not in the scene.");
            }
            made.push_back(node);
            scene.add_child(parent, node, false, 0);
            // The owner is this scene's root. Nodes inside an instanced scene were given the inner
            // root as owner, which is how pack tells them apart.
            scene.set_owner(node, made.front());
        }
        for (const std::string& group : entry.groups) {
            scene.add_to_group(node, group, true);
        }
        if (entry.unique) {
            // A second claim of one name within an owner is refused, as the engine refuses it.
            scene.claim_unique_name(node, "PackedScene.instantiate");
        }
    }
    // A texture that cannot be bound is reported and the instance still succeeds, unlike with a
    // broken connection below.
    for (const LocalTexture& local : local_textures) {
        bind_viewport_texture(data, *variant_object(local.held), made.front(), local.line);
    }
    // Each instanced scene's root knows the file it came from.
    Variant file_path{};
    variant_set_text(file_path, from_utf8(data.path), function);
    Variant& slot = made.front()->properties["scene_file_path"];
    // If the root is itself an instanced scene, the slot already holds the inner scene's path,
    // which gives way to this one. The assignment then hands file_path over, so that must not be
    // destroyed as well.
    variant_destroy(slot, function);
    slot = file_path;
    for (const SceneConnection& connection : data.connections) {
        Object* from = scene.resolve(made.front(), from_utf8(connection.from));
        Object* to = scene.resolve(made.front(), from_utf8(connection.to));
        // One path that names no node makes the whole instantiation fail, although the nodes are
        // complete by then.
        if (from == nullptr || to == nullptr) {
            return fail_at(connection.line, "the connection of " + connection.signal +
                                                " names a node that is not in the scene.");
        }
        NameEntry* signal = engine_.names.intern(from_utf8(connection.signal), false);
        NameEntry* method = engine_.names.intern(from_utf8(connection.method), false);
        Variant callable{};
        callable.type = CallableType;
        // The callable names its target by object id and method name and serves the connect call
        // alone. It and both interned names are released afterwards, so this loop leaves no
        // references of its own behind.
        callable_make_method(callable.data, to->id, method, function);
        signal_connect(*from, signal, callable, connection.flags, function);
        variant_destroy(callable, function);
        engine_.names.release(method, function);
        engine_.names.release(signal, function);
    }
    // Inner scenes are finished inside the node loop, so their roots get this notice before the
    // outer root does.
    scene.notify(made.front(), notification::scene_instantiated);
    return true;
}

// Follows the texture's viewport_path from the instance's root and has Pictures record the pair.
// An empty path, a path to nothing and a node that is no Viewport are told apart in the report,
// and each leaves the texture unbound.
void Resources::bind_viewport_texture(const SceneData& data, Object& texture, Object* root,
                                      int line) {
    Scene& scene = *engine_.scene;
    const auto where = [&] { return data.path + ":" + std::to_string(line) + ": "; };
    std::u32string path;
    // A missing property and one that is no NodePath both leave the path empty and are reported as
    // such.
    if (const auto found = texture.properties.find("viewport_path");
        found != texture.properties.end() && found->second.type == NodePathType) {
        path = node_path_text(found->second.data, function);
    }
    if (path.empty()) {
        scene.report_error("ViewportTexture", where() + "the ViewportTexture names no viewport "
                                                        "(viewport_path is empty).");
        return;
    }
    Object* viewport = scene.resolve(root, path);
    const ClassInfo* viewport_class = engine_.find_class("Viewport");
    if (viewport == nullptr) {
        scene.report_error("ViewportTexture", where() + "the ViewportTexture's path \"" +
                                                  to_utf8(path) + "\" names no node.");
        return;
    }
    if (viewport_class == nullptr || !viewport->cls->is_a(viewport_class)) {
        scene.report_error("ViewportTexture", where() + "the ViewportTexture's path \"" +
                                                  to_utf8(path) + "\" names a " +
                                                  viewport->cls->name + ", not a viewport.");
        return;
    }
    engine_.pictures->bind_texture(texture, *viewport);
}

// Describes the tree under `root` as SceneData and files it under `packed_scene`. Returns 0, or 31
// with an error when `root` is null or unknown to the scene, in which case the data held before
// stays.
std::int64_t Resources::pack(Object* packed_scene, Object* root) {
    constexpr std::int64_t invalid_parameter = 31;
    Scene& scene = *engine_.scene;
    if (root == nullptr || scene.find(root) == nullptr) {
        scene.report_error("PackedScene.pack", "Parameter \"p_scene\" is null.");
        return invalid_parameter;
    }
    std::shared_ptr<SceneData> data = new_scene_data();
    data->path = "";
    struct Walker {
        Scene& scene;
        Object* root;
        SceneData& data;
        // Adds a node and then its children, so a parent stands before its children in the list,
        // the order instantiate_into needs to resolve parent paths.
        void add(Object* node, const std::string& parent) {
            const NodeState* state = scene.find(node);
            SceneNode entry;
            entry.name = to_utf8(state->name);
            entry.type = node->cls->name;
            entry.parent = parent;
            for (std::size_t i = 0; i < state->groups.size(); ++i) {
                // The two lists run side by side by index, and a group that is not persistent is
                // left out of the packed scene.
                if (state->persistent_groups[i]) {
                    entry.groups.push_back(state->groups[i]);
                }
            }
            entry.unique = state->unique_name;
            for (const auto& [name, value] : node->properties) {
                if (name == "scene_file_path") {
                    continue; // the packed scene gives its own path to what it instances
                }
                // The entry needs a value of its own, since discard will destroy it apart from the
                // node's.
                Variant copy{};
                variant_copy(copy, value, function);
                entry.values.emplace_back(name, copy);
            }
            data.nodes.push_back(std::move(entry));
            // The path by which children name this node. For a root R with child A and grandchild
            // B, R gives ".", A has parent "." and gives "A", and B has parent "A" and gives
            // "A/B".
            std::string below = node == root    ? "."
                                : parent == "." ? to_utf8(state->name)
                                                : parent + "/" + to_utf8(state->name);
            for (Object* child : scene.children(node, true)) {
                // A child with another owner, or with none, is skipped together with what lies
                // below it, since the walk does not go into it.
                if (scene.find(child)->owner == root) {
                    add(child, below);
                }
            }
        }
    };
    Walker{scene, root, *data}.add(root, "");
    data->nodes.front().parent.clear();
    // Replaces a scene packed or loaded into this object earlier. An instantiation under way keeps
    // the old data through its own reference.
    scenes_[packed_scene] = data;
    return 0;
}

// ---- project settings ----------------------------------------------------------------------

void Resources::load_settings() {
    if (settings_loaded_) {
        return;
    }
    // Set before the reading, because set_setting calls back into this method and would otherwise
    // recurse without end. It also stays set when there is no file, so the file is not looked for
    // again until shutdown resets the flag.
    settings_loaded_ = true;
    if (engine_.options.project_dir.empty()) {
        return;
    }
    std::string disk = (fs::path(engine_.options.project_dir) / "project.godot").string();
    std::ifstream file(disk, std::ios::binary);
    if (!file) {
        return;
    }
    std::stringstream contents;
    contents << file.rdbuf();
    TextDocument document;
    std::string error;
    if (!parse_text_document(contents.str(), "res://project.godot", document, error)) {
        engine_.scene->report_error("ProjectSettings", error);
        return;
    }
    for (const TextSection& section : document.sections) {
        for (const TextProperty& property : section.properties) {
            Variant value{};
            std::string message;
            // No resolver is passed, as this loader keeps no table of declared resources for one
            // to search. A bad value is reported and skipped, and the settings after it still
            // load.
            if (!text_to_variant(property.value, value, nullptr, message)) {
                engine_.scene->report_error("ProjectSettings",
                                            "res://project.godot:" + std::to_string(property.line) +
                                                ": " + message);
                continue;
            }
            // The line config/name in [application] becomes "application/config/name"; a section
            // without a tag leaves the bare name.
            std::string name =
                section.tag.empty() ? property.name : section.tag + "/" + property.name;
            set_setting(name, value);
            variant_destroy(value, function);
        }
    }
}

// Null means the setting is absent. The pointer leads into settings_ and must not be kept over a
// set_setting or shutdown, which may destroy the value.
const Variant* Resources::setting(std::string_view name) {
    load_settings();
    auto found = settings_.find(name);
    return found == settings_.end() ? nullptr : &found->second;
}

// Setting Nil removes the entry, so no Nil is stored. The generation goes up on each call, also
// when the value stays the same and for each line read from the project file.
void Resources::set_setting(std::string_view name, const Variant& value) {
    // The file has to be read first, or its value would later replace the one set here.
    load_settings();
    ++settings_generation_;
    auto found = settings_.find(name);
    if (found != settings_.end()) {
        // Needed for both outcomes: erasing the entry would lose the old value unreleased, and the
        // copy is about to take its place.
        variant_destroy(found->second, function);
        if (value.type == Nil) {
            settings_.erase(found);
            return;
        }
        variant_copy(found->second, value, function);
        return;
    }
    if (value.type != Nil) {
        Variant copy{};
        variant_copy(copy, value, function);
        settings_.emplace(std::string(name), copy);
    }
}

std::vector<std::string> Resources::setting_names(std::string_view prefix) {
    load_settings();
    std::vector<std::string> names;
    // The names are sorted, so those with the prefix stand together: lower_bound finds the first
    // and the loop ends at the first that differs. An empty prefix lists every setting.
    for (auto it = settings_.lower_bound(prefix);
         it != settings_.end() && it->first.starts_with(prefix); ++it) {
        names.push_back(it->first);
    }
    return names;
}

// Must run while the engine's values can still be destroyed, since the destructor releases none.
// Scene data is not touched here; it goes through release. Resetting the flag lets a later use
// read the project file again.
void Resources::shutdown() {
    for (auto& [name, value] : settings_) {
        variant_destroy(value, function);
    }
    settings_.clear();
    for (auto& [name, value] : threaded) {
        variant_destroy(value, function);
    }
    threaded.clear();
    settings_loaded_ = false;
    ++settings_generation_;
}

} // namespace fakeengine
