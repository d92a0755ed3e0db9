// The scene import of glTF models and the post-import scripts of their import files.
#include "core/imports.h"

#include "core/builtins.h"
#include "core/failures.h"
#include "core/resources.h"
#include "core/scene.h"
#include "core/variant_ops.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fakeengine {

namespace {

// Passed to fail() and to the variant and object helpers as the name of the operation under way.
constexpr std::string_view function = "scene import";
using Json = nlohmann::json;

// Opened in binary so the bytes arrive unchanged: a line ending of CR LF keeps its CR, which
// trim() takes off later. An empty file gives an empty string; only a file that can't be opened
// gives nullopt.
std::optional<std::string> read_file(Engine& engine, std::string_view path) {
    std::ifstream in(engine.resources->globalize_path(path), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Strips spaces, tabs and CRs from both ends, so text made only of these comes back empty. In the
// post-import script this also drops the indentation, which is why run_post_import can compare
// whole lines.
std::string trim(std::string text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && space(text.back())) {
        text.pop_back();
    }
    std::size_t start = 0;
    while (start < text.size() && space(text[start])) {
        ++start;
    }
    return text.substr(start);
}

// key=value lines of an import file by "section/key", the quotes of a text value removed.
std::map<std::string, std::string> read_import_file(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream lines(text);
    std::string line;
    std::string section;
    while (std::getline(lines, line)) {
        line = trim(line);
        // Tested before front() and back() below, which need a non-empty line.
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // The first '=' splits the line, so a value may hold more of them. A line without any is
        // skipped rather than refused.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string value = trim(line.substr(equals + 1));
        // The size test keeps a value of one lone quote from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        out[section + "/" + trim(line.substr(0, equals))] = value;
    }
    return out;
}

// Decodes strictly: a character outside the alphabet, a space or line break included, gives
// nullopt. The first '=' ends the data, and bits left over that don't fill a byte are dropped.
std::optional<std::vector<unsigned char>> base64(std::string_view text) {
    std::vector<unsigned char> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            value = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            value = c - '0' + 52;
        } else if (c == '+') {
            value = 62;
        } else if (c == '/') {
            value = 63;
        } else if (c == '=') {
            break;
        } else {
            return std::nullopt;
        }
        // Six bits enter at the low end and a byte leaves as soon as eight are waiting; count is
        // the number still waiting. For "TWFu", T (19) leaves 6 bits; W (22) makes 12, of which
        // the top 8 are 1238 >> 4 = 77, or 'M', and 4 stay. F and u then give 'a' and 'n'. Older
        // bits shift out of the unsigned word harmlessly.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<unsigned char>((bits >> count) & 0xff));
        }
    }
    return out;
}

// One glTF file's binary data, read through its accessors with their bounds checked.
class Gltf {
public:
    explicit Gltf(Json document) : document_(std::move(document)) {}

    // Must succeed before accessor() is used, as accessor() reads from the buffers decoded here.
    // The first buffer that is refused stops the loading with `error` set.
    bool load_buffers(std::string& error) {
        for (const Json& buffer : document_.value("buffers", Json::array())) {
            const std::string uri = buffer.value("uri", "");
            constexpr std::string_view prefix = "data:application/octet-stream;base64,";
            // A buffer without a uri reads as an empty one and is refused here too, so a model
            // can't refer to a separate data file.
            if (!uri.starts_with(prefix)) {
                error = "a buffer that is not embedded (" + uri + ")";
                return false;
            }
            std::optional<std::vector<unsigned char>> bytes = base64(uri.substr(prefix.size()));
            // The decoded size must match byteLength exactly, so data that is cut short or has
            // extra bytes is refused.
            if (!bytes || bytes->size() != buffer.value("byteLength", std::size_t{0})) {
                error = "a buffer whose data does not decode to its byteLength";
                return false;
            }
            buffers_.push_back(std::move(*bytes));
        }
        return true;
    }

    // The bytes of accessor `index`, which must hold `components` values of `component_type`
    // each; empty with `error` set when it does not.
    std::optional<std::vector<unsigned char>> accessor(std::size_t index, int component_type,
                                                       std::string_view type,
                                                       std::size_t element_size, std::size_t& count,
                                                       std::string& error) const {
        // A missing key or a bad bufferView index throws from at() instead of setting `error`;
        // import_scene catches that exception around the whole node build.
        const Json& accessors = document_.at("accessors");
        if (index >= accessors.size()) {
            error = "accessor " + std::to_string(index) + " does not exist";
            return std::nullopt;
        }
        const Json& accessor = accessors[index];
        if (accessor.value("componentType", 0) != component_type ||
            accessor.value("type", "") != type) {
            error = "accessor " + std::to_string(index) + " is not of " + std::string(type);
            return std::nullopt;
        }
        count = accessor.value("count", std::size_t{0});
        const Json& view = document_.at("bufferViews").at(accessor.value("bufferView", 0));
        const std::size_t buffer = view.value("buffer", std::size_t{0});
        const std::size_t start =
            view.value("byteOffset", std::size_t{0}) + accessor.value("byteOffset", std::size_t{0});
        // The elements are copied as one contiguous run. With 24 positions of 12 bytes this is 288
        // bytes, starting at the view's offset plus the accessor's own.
        const std::size_t length = count * element_size;
        // The run has to fit both the decoded buffer, counted from `start`, and the length its
        // view declares.
        if (buffer >= buffers_.size() || start + length > buffers_[buffer].size() ||
            length > view.value("byteLength", std::size_t{0})) {
            error = "accessor " + std::to_string(index) + " reaches past its buffer";
            return std::nullopt;
        }
        const unsigned char* from = buffers_[buffer].data() + start;
        return std::vector<unsigned char>(from, from + length);
    }

    // surface() and build_node() keep references into this document while they work, so the Gltf
    // must outlive them.
    const Json& document() const noexcept { return document_; }

private:
    Json document_;
    // In the order of the document's "buffers", so a view's buffer number indexes it directly.
    std::vector<std::vector<unsigned char>> buffers_;
};

// Appends without looking for an equal key, so a caller must put each key once.
void put(DictionaryValue& dictionary, std::u32string key, const Variant& value) {
    Variant name{};
    variant_set_text(name, std::move(key), function);
    dictionary.shared->entries.emplace_back(name, value);
}

Variant bytes_variant(const std::vector<unsigned char>& bytes) {
    Variant out{};
    out.type = PackedByteArray;
    packed_make(PackedByteArray, variant_payload(out), function);
    packed_data(PackedByteArray, variant_payload(out), function)
        ->bytes.assign(bytes.begin(), bytes.end());
    return out;
}

// One surface Dictionary as the engine's ArrayMesh keeps it: positions and 16-bit indices.
std::optional<Variant> surface(const Gltf& gltf, const Json& primitive, std::string& error) {
    // Positions, mode and material name are all settled before the Dictionary is made, so failures
    // up to there have nothing to release.
    const Json& attributes = primitive.value("attributes", Json::object());
    if (!attributes.contains("POSITION")) {
        error = "a primitive without positions";
        return std::nullopt;
    }
    // accessor() fills this with the element count, which becomes the surface's vertex_count. A
    // VEC3 of 4-byte components gives the 12 bytes per element.
    std::size_t vertices = 0;
    std::optional<std::vector<unsigned char>> positions = gltf.accessor(
        attributes.at("POSITION").get<std::size_t>(), 5126, "VEC3", 12, vertices, error);
    if (!positions) {
        return std::nullopt;
    }
    // glTF's points, lines, line strips, triangles and triangle strips, as the engine numbers them.
    static const std::map<int, std::int64_t> primitives = {{0, 0}, {1, 1}, {3, 2}, {4, 3}, {5, 4}};
    // A primitive without a mode is triangles, glTF's default: 4 maps to the engine's 3. Modes 2
    // and 6, line loop and triangle fan, are absent from the map and fail.
    const auto mode = primitives.find(primitive.value("mode", 4));
    if (mode == primitives.end()) {
        error = "a primitive mode the engine has no primitive for";
        return std::nullopt;
    }
    std::string name;
    // A primitive without a material, or whose material has no name, gets an empty surface name. A
    // material index past the end throws.
    if (primitive.contains("material")) {
        name = gltf.document()
                   .at("materials")
                   .at(primitive.at("material").get<std::size_t>())
                   .value("name", "");
    }
    Variant out{};
    out.type = DictionaryType;
    dictionary_make(variant_payload(out), function);
    DictionaryValue& dictionary = *dictionary_value(variant_payload(out), function);
    std::int64_t format = (std::int64_t{1} << 35) | 1; // the format version, positions
    if (primitive.contains("indices")) {
        std::size_t indices = 0;
        std::optional<std::vector<unsigned char>> index_data = gltf.accessor(
            primitive.at("indices").get<std::size_t>(), 5123, "SCALAR", 2, indices, error);
        if (!index_data) {
            // The Dictionary exists by now, so this failure has to release it.
            variant_destroy(out, function);
            return std::nullopt;
        }
        // Set together with the two index entries, so the format of an indexed surface is
        // 34359742465 and that of one without indices 34359738369.
        format |= 4096;
        Variant count{};
        variant_set_integer(count, static_cast<std::int64_t>(indices));
        put(dictionary, U"index_count", count);
        put(dictionary, U"index_data", bytes_variant(*index_data));
    }
    Variant number{};
    variant_set_integer(number, format);
    put(dictionary, U"format", number);
    Variant text{};
    variant_set_text(text, from_utf8(name), function);
    put(dictionary, U"name", text);
    variant_set_integer(number, mode->second);
    put(dictionary, U"primitive", number);
    variant_set_integer(number, static_cast<std::int64_t>(vertices));
    put(dictionary, U"vertex_count", number);
    put(dictionary, U"vertex_data", bytes_variant(*positions));
    return out;
}

// The class must exist, as the lookup is dereferenced unchecked; callers here pass fixed engine
// class names. run_post_import takes its class names from a script, so it does its own lookup and
// check.
Object* make(Engine& engine, std::string_view class_name) {
    return engine.construct(*engine.find_class(class_name), function);
}

// The node `index` of the glTF file and its children, under `parent`.
bool build_node(Engine& engine, const Gltf& gltf, std::size_t index, Object* parent,
                std::string& error) {
    const Json& node = gltf.document().at("nodes").at(index);
    const bool has_mesh = node.contains("mesh");
    Object* made = make(engine, has_mesh ? "MeshInstance3D" : "Node3D");
    engine.scene->set_name(made, from_utf8(node.value("name", "Node")));
    // Attached before its mesh and children are built, so after a failure at any depth the partial
    // tree hangs from the root, and destroying the root is enough.
    engine.scene->add_child(parent, made, true, 0);
    if (has_mesh) {
        const Json& mesh = gltf.document().at("meshes").at(node.at("mesh").get<std::size_t>());
        Variant list{};
        list.type = ArrayType;
        array_make(variant_payload(list), function);
        for (const Json& primitive : mesh.value("primitives", Json::array())) {
            std::optional<Variant> made_surface = surface(gltf, primitive, error);
            if (!made_surface) {
                // The ArrayMesh is made only after every surface has succeeded, so the list is the
                // one thing to release here.
                variant_destroy(list, function);
                return false;
            }
            array_value(variant_payload(list), function)->shared->elements.push_back(*made_surface);
        }
        Object* array_mesh = make(engine, "ArrayMesh");
        engine.set_by_name(*array_mesh, "_surfaces", list);
        variant_destroy(list, function);
        // The variant's reference is the mesh's first, as a new resource's first reference is:
        // the node holds the mesh from here.
        Variant held{};
        variant_set_object(held, array_mesh);
        engine.set_by_name(*made, "mesh", held);
        variant_destroy(held, function);
    }
    // Depth first, with the new node as parent. A failure returns straight up through all levels
    // with `error` already set.
    for (const Json& child : node.value("children", Json::array())) {
        if (!build_node(engine, gltf, child.get<std::size_t>(), made, error)) {
            return false;
        }
    }
    return true;
}

// The post-import script's `_post_import(scene)`: the stand-in runs no scripting language, so it
// takes the one form the project's scripts have (make an object of a class by name, call one of
// its methods with the scene, free it, return the scene) and fails on any other line.
bool run_post_import(Engine& engine, std::string_view script_path, Object* scene) {
    const std::optional<std::string> text = read_file(engine, script_path);
    if (!text) {
        fail(function, "no post-import script at " + std::string(script_path));
        return false;
    }
    std::istringstream lines(*text);
    std::string line;
    bool extends = false;
    bool in_function = false;
    // Objects the script has made and not yet freed, by variable name.
    std::map<std::string, Object*> objects;
    bool returned = false;
    // Captures `line` by reference, so the message quotes the line being run. It returns false so
    // a caller can report and leave in one statement.
    const auto refuse = [&](const std::string& why) {
        fail(function, std::string(script_path) + ": " + why + ": " + line);
        return false;
    };
    while (std::getline(lines, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line == "@tool") {
            continue;
        }
        if (line == "extends EditorScenePostImport") {
            extends = true;
            continue;
        }
        if (line == "func _post_import(scene):") {
            // Stays false when the extends line hasn't come first, so the next line of the body is
            // refused.
            in_function = extends;
            continue;
        }
        if (!in_function) {
            return refuse("a line outside _post_import of an EditorScenePostImport");
        }
        if (line == "return scene") {
            returned = true;
            continue;
        }
        if (line.starts_with("var ") && line.ends_with(".new()")) {
            const std::size_t equals = line.find(" = ");
            if (equals == std::string::npos) {
                return refuse("a line the stand-in does not run");
            }
            const std::string name = line.substr(4, equals - 4);
            // The 9 is the three characters of " = " plus the six of ".new()". In "var a =
            // Foo.new()", 17 characters long with " = " at 5, the name is 1 character from 4, "a",
            // and the class 17 - 5 - 9 = 3 characters from 8, "Foo".
            const std::string class_name = line.substr(equals + 3, line.size() - equals - 9);
            const ClassInfo* cls = engine.find_class(class_name);
            if (cls == nullptr) {
                return refuse("no class " + class_name);
            }
            objects[name] = engine.construct(*cls, function);
            continue;
        }
        const std::size_t dot = line.find('.');
        const std::size_t open = line.find('(');
        // The part before the dot must name a live object, so a call on an undeclared or already
        // freed variable is refused.
        if (dot == std::string::npos || open == std::string::npos || line.back() != ')' ||
            objects.count(line.substr(0, dot)) == 0) {
            return refuse("a line the stand-in does not run");
        }
        Object* object = objects[line.substr(0, dot)];
        // "a.build(scene)" has its dot at 1 and its parenthesis at 7, which gives the method
        // "build" and the argument "scene".
        const std::string method = line.substr(dot + 1, open - dot - 1);
        const std::string argument = line.substr(open + 1, line.size() - open - 2);
        if (method == "free" && argument.empty()) {
            engine.destroy_object(object, function);
            // Forgetting the name makes later calls on it fail the lookup above, and lets the
            // check after the loop see that nothing is left.
            objects.erase(line.substr(0, dot));
            continue;
        }
        if (argument != "scene") {
            return refuse("a call with arguments other than the scene");
        }
        Variant scene_value{};
        variant_set_object(scene_value, scene);
        const Variant* arguments[] = {&scene_value};
        TwoWords callable;
        NameEntry* name = engine.names.intern(from_utf8(method), false);
        callable_make_method(&callable, object->id, name, function);
        engine.names.release(name, function);
        Variant ignored{};
        gdx::CallError error{};
        callable_call(&callable, arguments, 1, ignored, error, function);
        // The callable and both variants are released before the error is looked at, so a failed
        // call releases them as well.
        native_destroy(CallableType, &callable, function);
        variant_destroy(ignored, function);
        variant_destroy(scene_value, function);
        if (error.type != gdx::call_error::ok) {
            return refuse("the call failed");
        }
    }
    if (!objects.empty()) {
        fail(function, std::string(script_path) + " leaves an object it made unfreed");
        return false;
    }
    if (!returned) {
        fail(function, std::string(script_path) + " returns no scene");
        return false;
    }
    return true;
}

} // namespace

// Returns the root of the new tree, which then belongs to the caller, or nullptr once the reason
// has been reported through fail().
Object* import_scene(Engine& engine, std::string_view path) {
    const std::string where(path);
    const std::optional<std::string> settings = read_file(engine, where + ".import");
    if (!settings) {
        fail(function, "no import file for " + where);
        return nullptr;
    }
    const std::map<std::string, std::string> import = read_import_file(*settings);
    // A missing key reads as an empty string, so it fails the importer comparison and counts as no
    // script further down.
    const auto setting = [&](const std::string& key) {
        const auto found = import.find(key);
        return found != import.end() ? found->second : std::string();
    };
    // The import file must name this very model as its source, so one copied from or left behind
    // by another model is refused.
    if (setting("remap/importer") != "scene" || setting("deps/source_file") != where) {
        fail(function, where + ".import is no scene import of " + where);
        return nullptr;
    }
    const std::optional<std::string> text = read_file(engine, where);
    if (!text) {
        fail(function, "no model at " + where);
        return nullptr;
    }
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // test catches along with valid JSON that isn't an object.
    Json document = Json::parse(*text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        fail(function, where + " is no glTF document");
        return nullptr;
    }
    Gltf gltf(std::move(document));
    std::string error;
    if (!gltf.load_buffers(error)) {
        fail(function, where + ": " + error);
        return nullptr;
    }
    // The root is named after the file, as the editor names an imported scene's root.
    std::string stem = where.substr(where.find_last_of('/') + 1);
    stem = stem.substr(0, stem.find('.'));
    Object* root = make(engine, "Node3D");
    engine.scene->set_name(root, from_utf8(stem));
    // Missing keys, indices out of range and values of the wrong type throw from the JSON library.
    // Turning them into `error` sends them down the same path as a false from build_node, where
    // the root is destroyed.
    try {
        const Json& scenes = gltf.document().at("scenes");
        // A document that names no default scene uses its first.
        const Json& scene = scenes.at(gltf.document().value("scene", std::size_t{0}));
        for (const Json& node : scene.value("nodes", Json::array())) {
            if (!build_node(engine, gltf, node.get<std::size_t>(), root, error)) {
                break;
            }
        }
    } catch (const Json::exception& refused) {
        error = refused.what();
    }
    if (!error.empty()) {
        fail(function, where + ": " + error);
        engine.destroy_object(root, function);
        return nullptr;
    }
    // Runs last because the script works on the finished tree. run_post_import has reported its
    // own failure, so only the root is left to destroy.
    if (const std::string script = setting("params/import_script/path"); !script.empty()) {
        if (!run_post_import(engine, script, root)) {
            engine.destroy_object(root, function);
            return nullptr;
        }
    }
    return root;
}

} // namespace fakeengine
