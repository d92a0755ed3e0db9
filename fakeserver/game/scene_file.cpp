// A small reader of text scenes: headings, property lines whose values may span lines, and the
// few constructors the server needs (Transform3D, PackedVector3Array, PackedStringArray).
#include "game/scene_file.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fakeserver::game {

namespace {

// Turns a text scene, and the scenes it instances, into one flat list of nodes addressed by path.
// read_scene empties the result and starts load, which splits a file into sections, gathers its
// external paths and curve points by id, then walks the node sections. For an instance load calls
// itself before it applies the instancing node's own settings. These calls share one SceneFile and
// differ in the path prefix, so a nested root lands on the path of the node that instances it.
// Attributes and properties stay raw text until load picks the ones it knows.
struct Section {
    std::string tag;
    std::map<std::string, std::string> attributes; // raw values
    std::vector<std::pair<std::string, std::string>> properties;
};

// The value text up to the end of its brackets, which may run over several lines.
std::string read_value(std::istream& input, std::string first) {
    // Counts the brackets still open, leaving out those inside quotes, so a text such as "a(b"
    // does not keep the value open. The backslash case steps over the next character; otherwise an
    // escaped quote would end the text too early.
    auto depth = [](const std::string& text) {
        int open = 0;
        bool quoted = false;
        for (std::size_t index = 0; index < text.size(); ++index) {
            const char character = text[index];
            if (quoted) {
                if (character == '\\') {
                    ++index;
                } else if (character == '"') {
                    quoted = false;
                }
            } else if (character == '"') {
                quoted = true;
            } else if (character == '(' || character == '[' || character == '{') {
                ++open;
            } else if (character == ')' || character == ']' || character == '}') {
                --open;
            }
        }
        return open;
    };
    // The whole value is counted again after each added line, because the quote state is not kept
    // between counts. A value with no open bracket takes nothing more from the stream, and at the
    // end of the input the text so far is returned.
    std::string value = std::move(first);
    std::string line;
    while (depth(value) > 0 && std::getline(input, line)) {
        value += "\n" + line;
    }
    return value;
}

// Gives the first quoted text without its quotes: ExtResource("1_ab") gives 1_ab. Text without a
// quote comes back unchanged.
std::string unquote(std::string_view text) {
    std::string out;
    const std::size_t start = text.find('"');
    if (start == std::string_view::npos) {
        return std::string(text);
    }
    for (std::size_t index = start + 1; index < text.size() && text[index] != '"'; ++index) {
        if (text[index] == '\\' && index + 1 < text.size()) {
            ++index;
        }
        out += text[index];
    }
    return out;
}

// Every quoted text in the value, in order.
std::vector<std::string> quoted_texts(std::string_view text) {
    std::vector<std::string> texts;
    std::size_t index = 0;
    while ((index = text.find('"', index)) != std::string_view::npos) {
        std::string one;
        ++index;
        for (; index < text.size() && text[index] != '"'; ++index) {
            if (text[index] == '\\' && index + 1 < text.size()) {
                ++index;
            }
            one += text[index];
        }
        texts.push_back(std::move(one));
        // Steps past the closing quote, which the next search would otherwise take for an opening
        // one. After an unclosed quote this lands beyond the end, where find answers npos and the
        // loop stops.
        ++index;
    }
    return texts;
}

// The numbers inside the first "Name(...)" of the value.
std::vector<double> numbers_of(std::string_view text, std::string_view constructor) {
    std::vector<double> numbers;
    const std::size_t start = text.find(constructor);
    if (start == std::string_view::npos) {
        return numbers;
    }
    const std::size_t open = text.find('(', start);
    const std::size_t close = text.find(')', open);
    if (open == std::string_view::npos || close == std::string_view::npos) {
        return numbers;
    }
    // strtod needs a terminated string, which a view into the scene text does not promise.
    const std::string inside(text.substr(open + 1, close - open - 1));
    const char* cursor = inside.c_str();
    while (*cursor != '\0') {
        char* end = nullptr;
        const double number = std::strtod(cursor, &end);
        // No progress means the cursor is at a separator, so one character is skipped: "1, 0,
        // -2.5" gives 1, 0 and -2.5.
        if (end == cursor) {
            ++cursor;
            continue;
        }
        numbers.push_back(number);
        cursor = end;
    }
    return numbers;
}

// Splits [node name="A" parent="."] into the tag node and the attributes name and parent, whose
// values keep their quotes for unquote to strip. The caller has already seen the opening bracket;
// a line without a closing one gives false.
bool parse_heading(const std::string& line, Section& section) {
    const std::size_t close = line.rfind(']');
    if (close == std::string::npos) {
        return false;
    }
    std::string body = line.substr(1, close - 1);
    std::size_t index = 0;
    while (index < body.size() && std::isspace(static_cast<unsigned char>(body[index])) == 0) {
        section.tag += body[index++];
    }
    while (index < body.size()) {
        while (index < body.size() && std::isspace(static_cast<unsigned char>(body[index])) != 0) {
            ++index;
        }
        const std::size_t equals = body.find('=', index);
        if (equals == std::string::npos) {
            break;
        }
        const std::string key = body.substr(index, equals - index);
        index = equals + 1;
        std::string value;
        int depth = 0;
        bool quoted = false;
        for (; index < body.size(); ++index) {
            const char character = body[index];
            // A blank ends the value only outside quotes and parentheses, so name="Big Tower"
            // stays whole.
            if (!quoted && depth == 0 && std::isspace(static_cast<unsigned char>(character))) {
                break;
            }
            if (character == '"') {
                quoted = !quoted;
            } else if (!quoted && character == '(') {
                ++depth;
            } else if (!quoted && character == ')') {
                --depth;
            }
            value += character;
        }
        section.attributes[key] = value;
    }
    return true;
}

// Properties join the latest heading, so a property line ahead of the first heading is dropped, as
// is a line without " = ". Only a bad heading makes the read fail.
bool parse_sections(std::istream& input, std::vector<Section>& sections) {
    std::string line;
    while (std::getline(input, line)) {
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            Section section;
            if (!parse_heading(line, section)) {
                return false;
            }
            sections.push_back(std::move(section));
            continue;
        }
        const std::size_t equals = line.find(" = ");
        if (equals == std::string::npos || sections.empty()) {
            continue;
        }
        std::string key = line.substr(0, equals);
        // read_value may draw more lines from the same stream, so the loop goes on after the whole
        // value and never sees its inner lines as properties.
        std::string value = read_value(input, line.substr(equals + 3));
        sections.back().properties.emplace_back(std::move(key), std::move(value));
    }
    return true;
}

// A "." parent adds nothing: "." and "Portal" give "Portal", while "Portal" and "Waypoints" give
// "Portal/Waypoints".
std::string join(std::string_view parent, std::string_view name) {
    if (parent == ".") {
        return std::string(name);
    }
    return std::string(parent) + "/" + std::string(name);
}

// Adds one file's nodes to `scene` with their paths below `prefix`, which is empty for the
// outermost file. After a failure the nodes added so far stay in `scene`.
bool load(const std::filesystem::path& project, std::string_view resource_path, SceneFile& scene,
          const std::string& prefix, int depth, std::string& error) {
    // The outermost file has depth 0, so nine files may nest. A scene that instances itself ends
    // here with an error instead of recursing without end.
    if (depth > 8) {
        error = "scenes instanced deeper than 8";
        return false;
    }
    if (!resource_path.starts_with("res://")) {
        error = "not a res:// path: " + std::string(resource_path);
        return false;
    }
    const std::filesystem::path file = project / std::string(resource_path.substr(6));
    std::ifstream input(file);
    if (!input) {
        error = "cannot read " + file.string();
        return false;
    }
    std::vector<Section> sections;
    if (!parse_sections(input, sections)) {
        error = "unreadable heading in " + file.string();
        return false;
    }
    // Resource ids count within one file only, so each call builds its own maps. They are filled
    // before any node is read, which lets a node name a resource wherever its section stands.
    std::map<std::string, std::string> external;     // id -> path
    std::map<std::string, std::vector<Vec3>> curves; // sub-resource id -> points
    for (const Section& section : sections) {
        const auto id = section.attributes.find("id");
        if (section.tag == "ext_resource" && id != section.attributes.end()) {
            external[unquote(id->second)] = unquote(section.attributes.at("path"));
        }
        if (section.tag == "sub_resource" && id != section.attributes.end()) {
            for (const auto& [key, value] : section.properties) {
                if (key == "_data" || key == "points") {
                    const std::vector<double> numbers = numbers_of(value, "PackedVector3Array");
                    std::vector<Vec3> points;
                    // Each point is its in handle, its out handle and its position.
                    for (std::size_t index = 0; index + 8 < numbers.size(); index += 9) {
                        // Of each nine numbers the last three are kept: 18 numbers give two
                        // points, from places 6 to 8 and 15 to 17. An incomplete group at the end
                        // is dropped.
                        points.push_back(
                            {numbers[index + 6], numbers[index + 7], numbers[index + 8]});
                    }
                    curves[unquote(id->second)] = std::move(points);
                }
            }
        }
    }
    for (const Section& section : sections) {
        if (section.tag != "node") {
            continue;
        }
        const auto name = section.attributes.find("name");
        if (name == section.attributes.end()) {
            continue;
        }
        const auto parent = section.attributes.find("parent");
        // A node without a parent is the file's root and takes the path of the node that instances
        // it, or "." in the outermost file. Prefix "Portal", parent "Waypoints" and name "A" give
        // "Portal/Waypoints/A".
        std::string path;
        if (parent == section.attributes.end()) {
            path = prefix.empty() ? "." : prefix;
        } else {
            path = join(prefix.empty() ? "." : prefix,
                        unquote(parent->second) == "."
                            ? unquote(name->second)
                            : join(unquote(parent->second), unquote(name->second)));
        }
        const auto instance = section.attributes.find("instance");
        if (instance != section.attributes.end()) {
            const std::vector<std::string> ids = quoted_texts(instance->second);
            const auto found = ids.empty() ? external.end() : external.find(ids.front());
            if (found == external.end()) {
                error = "instance of an unknown resource in " + file.string();
                return false;
            }
            // The instanced scene is read first, so its nodes exist when this section, or a later
            // one that addresses a node inside it, overrides their settings. A "." path goes down
            // as an empty prefix, the form load takes for the outermost level.
            if (!load(project, found->second, scene, path == "." ? "" : path, depth + 1, error)) {
                return false;
            }
        }
        // An instance has already made the entry for this path through its root. Reusing it keeps
        // every setting this section does not give. The pointer holds through the property loop
        // because nothing is added to the list there.
        SceneNode* node = nullptr;
        for (SceneNode& existing : scene.nodes) {
            if (existing.path == path) {
                node = &existing;
            }
        }
        if (node == nullptr) {
            scene.nodes.push_back({});
            node = &scene.nodes.back();
            node->path = path;
        }
        if (const auto type = section.attributes.find("type"); type != section.attributes.end()) {
            node->type = unquote(type->second);
        }
        for (const auto& [key, value] : section.properties) {
            if (key == "transform") {
                const std::vector<double> numbers = numbers_of(value, "Transform3D");
                // Nine basis numbers, row by row, then three for the origin. With any other count
                // the node keeps the transform it had.
                if (numbers.size() == 12) {
                    std::copy(numbers.begin(), numbers.begin() + 9, node->transform.basis.begin());
                    node->transform.origin = {numbers[9], numbers[10], numbers[11]};
                }
            } else if (key == "visible") {
                node->visible = value != "false";
            } else if (key == "_spawnable_scenes") {
                node->spawnable_scenes = quoted_texts(value);
            } else if (key == "spawn_path") {
                node->spawn_path = unquote(value);
            } else if (key == "curve") {
                const std::vector<std::string> ids = quoted_texts(value);
                // Only this file's curves are searched; an unknown id leaves the node's points and
                // has_curve as they were.
                const auto found = ids.empty() ? curves.end() : curves.find(ids.front());
                if (found != curves.end()) {
                    node->curve_points = found->second;
                    node->has_curve = true;
                }
            }
        }
    }
    return true;
}

} // namespace

// Multiplies the point by the basis rows, then adds the origin. With a basis that doubles and
// origin (10, 0, 0), the point (1, 0, 0) becomes (12, 0, 0).
Vec3 Transform::apply(const Vec3& point) const noexcept {
    Vec3 result{};
    for (int row = 0; row < 3; ++row) {
        result[row] = basis[row * 3] * point[0] + basis[row * 3 + 1] * point[1] +
                      basis[row * 3 + 2] * point[2] + origin[row];
    }
    return result;
}

// The result applies the child first and this transform second, so the order matters. The child's
// origin is a point in this transform's space and therefore goes through apply, scale and rotation
// included.
Transform Transform::then(const Transform& child) const noexcept {
    Transform result;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            double sum = 0;
            for (int inner = 0; inner < 3; ++inner) {
                sum += basis[row * 3 + inner] * child.basis[inner * 3 + column];
            }
            result.basis[row * 3 + column] = sum;
        }
    }
    result.origin = apply(child.origin);
    return result;
}

// Null when no node has the path. The pointer leads into `nodes`, so it must not be kept while
// that list grows or is replaced.
const SceneNode* SceneFile::find(std::string_view path) const {
    for (const SceneNode& node : nodes) {
        if (node.path == path) {
            return &node;
        }
    }
    return nullptr;
}

Transform SceneFile::transform_from_root(std::string_view path) const {
    // The root's own transform places the scene; the nodes below compose from it downward.
    const SceneNode* root = find(".");
    Transform result = root != nullptr ? root->transform : Transform{};
    std::string walked;
    std::size_t start = 0;
    if (path == ".") {
        return result;
    }
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part = path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        walked = walked.empty() ? std::string(part) : walked + "/" + std::string(part);
        // For "Portal/Waypoints" the walk composes "Portal" and then "Portal/Waypoints". A step
        // with no node in the list adds nothing and the walk goes on, so an unknown path gives a
        // transform and no error.
        if (const SceneNode* node = find(walked); node != nullptr) {
            result = result.then(node->transform);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return result;
}

// Clearing comes first because load merges by path: nodes from an earlier read would otherwise be
// found and mixed with the new ones.
bool read_scene(const std::filesystem::path& project, std::string_view resource_path,
                SceneFile& scene, std::string& error) {
    scene = {};
    return load(project, resource_path, scene, "", 0, error);
}

} // namespace fakeserver::game
