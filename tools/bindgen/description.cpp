// Reading the engine's API description into the generator's model, naming the place of each fault.
#include "description.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

namespace bindgen {

namespace {

using Json = nlohmann::json;

// Ends reading at the first fault, with a message such as "$.classes[2].name: expected a string,
// found null". Being noreturn, it lets callers go on below the check as if the condition held.
[[noreturn]] void Fail(const std::string& path, const std::string& message) {
    throw DescriptionError(path + ": " + message);
}

std::string Member(const std::string& path, std::string_view key) {
    return path + "." + std::string(key);
}

// Together with Member this builds the path step by step: "$.classes" with index 2 gives
// "$.classes[2]", and Member then adds ".name".
std::string Element(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// The words carry their own article because Expect puts them straight into its sentence. Signed
// and unsigned numbers share one wording, as JSON itself does not tell them apart.
const char* KindOf(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "an integer";
    case Json::value_t::number_float:
        return "a real number";
    default:
        return "an unexpected value";
    }
}

// The value is passed along only to name its kind in the message, so callers test the condition
// themselves.
void Expect(bool ok, const Json& value, const std::string& path, const char* wanted) {
    if (!ok) {
        Fail(path, std::string("expected ") + wanted + ", found " + KindOf(value));
    }
}

// One JSON object with the path that leads to it.
class Node {
public:
    // Checking here means that every Node holds an object, so the lookups below need no type check
    // of their own. The check reads path_, since the path parameter has already been moved from.
    Node(const Json& value, std::string path) : value_(value), path_(std::move(path)) {
        Expect(value_.is_object(), value_, path_, "an object");
    }

    const std::string& path() const { return path_; }

    // A member that is present but null counts as present. The optional readers below therefore
    // reject null instead of using their fallback.
    bool has(std::string_view key) const { return value_.contains(key); }

    std::string string(std::string_view key) const {
        const Json& value = required(key);
        Expect(value.is_string(), value, Member(path_, key), "a string");
        return value.get<std::string>();
    }

    // The fallback covers only an absent member; one with the wrong type still fails in string().
    std::string string_or(std::string_view key, std::string fallback) const {
        return has(key) ? string(key) : std::move(fallback);
    }

    std::string identifier(std::string_view key) const {
        std::string text = string(key);
        if (!IsIdentifier(text)) {
            Fail(Member(path_, key), "\"" + text + "\" is not an identifier");
        }
        return text;
    }

    bool boolean_or(std::string_view key, bool fallback) const {
        if (!has(key)) {
            return fallback;
        }
        const Json& value = value_.at(std::string(key));
        Expect(value.is_boolean(), value, Member(path_, key), "a boolean");
        return value.get<bool>();
    }

    std::int64_t integer(std::string_view key) const {
        const Json& value = required(key);
        const std::string path = Member(path_, key);
        Expect(value.is_number_integer(), value, path, "an integer");
        // The parser stores integers that are not negative as unsigned, so 9223372036854775808
        // passes the check above yet is one more than the signed maximum, and get() would turn it
        // negative. Integers too large even for 64 unsigned bits are parsed as real numbers and
        // fail earlier.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            Fail(path, "integer does not fit 64 signed bits");
        }
        return value.get<std::int64_t>();
    }

    // Lets callers tell an absent number from any real value, zero included.
    std::optional<std::int64_t> optional_integer(std::string_view key) const {
        if (!has(key)) {
            return std::nullopt;
        }
        return integer(key);
    }

    // Elements of an optional array member, each an object; an absent member is empty.
    std::vector<Node> objects(std::string_view key) const {
        std::vector<Node> result;
        if (!has(key)) {
            return result;
        }
        const Json& array = value_.at(std::string(key));
        const std::string path = Member(path_, key);
        Expect(array.is_array(), array, path, "an array");
        result.reserve(array.size());
        for (std::size_t index = 0; index < array.size(); ++index) {
            // The Node constructor checks the element, so an entry that is not an object is
            // reported with its own index.
            result.emplace_back(array[index], Element(path, index));
        }
        return result;
    }

    // Only the absence of the member is an error; an empty array passes and gives an empty vector.
    std::vector<Node> required_objects(std::string_view key) const {
        required(key);
        return objects(key);
    }

    const Json& json() const { return value_; }

    // Accepts ASCII letters, digits and underscores, with no digit in front: "_2D" passes, "2D"
    // and the empty string do not. The ranges are spelled out so that the locale has no say.
    static bool IsIdentifier(std::string_view text) {
        if (text.empty() || (text[0] >= '0' && text[0] <= '9')) {
            return false;
        }
        return std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_';
        });
    }

private:
    // The path reported is that of the enclosing object, because the missing member has no place
    // of its own. Fail does not return, so the iterator below is valid.
    const Json& required(std::string_view key) const {
        auto found = value_.find(key);
        if (found == value_.end()) {
            Fail(path_, "missing member \"" + std::string(key) + "\"");
        }
        return *found;
    }

    // A reference into the parsed tree, not a copy: the tree must outlive each Node and stay
    // unchanged meanwhile. ReadDescription ensures this by keeping the root in a local variable
    // until it returns.
    const Json& value_;
    std::string path_;
};

Argument ReadArgument(const Node& node) {
    Argument argument;
    argument.name = node.identifier("name");
    argument.type.type = node.string("type");
    // An empty string has the right JSON type, so string() lets it through and it has to be
    // refused here.
    if (argument.type.type.empty()) {
        Fail(Member(node.path(), "type"), "empty type");
    }
    argument.type.meta = node.string_or("meta", "");
    if (node.has("default_value")) {
        argument.default_value = node.string("default_value");
    }
    return argument;
}

std::vector<Argument> ReadArguments(const Node& node) {
    std::vector<Argument> arguments;
    for (const Node& each : node.objects("arguments")) {
        arguments.push_back(ReadArgument(each));
    }
    return arguments;
}

// A real engine's dump lists some builtin enums by name alone, so their values may be missing;
// class and global enums always list theirs.
Enum ReadEnum(const Node& node, bool values_required = true) {
    Enum result;
    // Read as plain text, so a name with a dot in it is accepted. ReadClass applies the stricter
    // identifier rule to its own enums afterwards.
    result.name = node.string("name");
    result.is_bitfield = node.boolean_or("is_bitfield", false);
    for (const Node& value :
         values_required ? node.required_objects("values") : node.objects("values")) {
        result.values.push_back({value.identifier("name"), value.integer("value")});
    }
    return result;
}

Method ReadMethod(const Node& node) {
    Method method;
    method.path = node.path();
    method.name = node.identifier("name");
    method.is_const = node.boolean_or("is_const", false);
    method.is_vararg = node.boolean_or("is_vararg", false);
    method.is_static = node.boolean_or("is_static", false);
    method.is_virtual = node.boolean_or("is_virtual", false);
    method.is_required = node.boolean_or("is_required", false);
    method.hash = node.optional_integer("hash");
    // The hash can be demanded only once is_virtual is known. A virtual method may leave it out,
    // and method.hash then stays empty.
    if (!method.is_virtual && !method.hash) {
        Fail(node.path(), "missing member \"hash\" (every method that is not virtual has one)");
    }
    // integer() accepts the whole signed range, so the sign is checked separately, also for a
    // virtual method that does give a hash.
    if (method.hash && *method.hash < 0) {
        Fail(Member(node.path(), "hash"), "negative hash");
    }
    if (node.has("return_value")) {
        // The nested object gets a Node with its own path, so faults inside it are reported below
        // "return_value". If the member is absent, method.return_value is left as constructed.
        const Node value(node.json().at("return_value"), Member(node.path(), "return_value"));
        method.return_value = TypeRef{value.string("type"), value.string_or("meta", "")};
    }
    method.arguments = ReadArguments(node);
    return method;
}

Class ReadClass(const Node& node) {
    Class result;
    result.path = node.path();
    result.name = node.identifier("name");
    // An empty string marks a class without a parent, and CheckInheritance relies on that. A
    // member that is present but empty is refused, since it is not an identifier.
    result.inherits = node.has("inherits") ? node.identifier("inherits") : std::string();
    result.api_type = node.string_or("api_type", "core");
    result.is_refcounted = node.boolean_or("is_refcounted", false);
    result.is_instantiable = node.boolean_or("is_instantiable", false);
    for (const Node& each : node.objects("constants")) {
        result.constants.push_back({each.identifier("name"), each.integer("value")});
    }
    for (const Node& each : node.objects("enums")) {
        result.enums.push_back(ReadEnum(each));
        // ReadEnum takes any text as a name, so the rule for class enums is applied here, with the
        // path still pointing at the enum.
        if (!Node::IsIdentifier(result.enums.back().name)) {
            Fail(Member(each.path(), "name"),
                 "\"" + result.enums.back().name + "\" is not an identifier");
        }
    }
    // The set is new for each class, so a name may come back in another class, but a second method
    // of the same name within one class is an error.
    std::set<std::string> names;
    for (const Node& each : node.objects("methods")) {
        Method method = ReadMethod(each);
        if (!names.insert(method.name).second) {
            Fail(Member(each.path(), "name"), "method \"" + method.name + "\" appears twice");
        }
        result.methods.push_back(std::move(method));
    }
    for (const Node& each : node.objects("signals")) {
        result.signals.push_back({each.identifier("name"), ReadArguments(each)});
    }
    for (const Node& each : node.objects("properties")) {
        Property property;
        property.type = each.string("type");
        property.name = each.string("name");
        property.setter = each.string_or("setter", "");
        property.getter = each.string_or("getter", "");
        // A property without an index gets -1, so -1 written in the description cannot be told
        // apart from an absent one.
        property.index = each.optional_integer("index").value_or(-1);
        result.properties.push_back(std::move(property));
    }
    return result;
}

BuiltinClass ReadBuiltin(const Node& node) {
    BuiltinClass result;
    result.name = node.identifier("name");
    result.indexing_return_type = node.string_or("indexing_return_type", "");
    result.is_keyed = node.boolean_or("is_keyed", false);
    result.has_destructor = node.boolean_or("has_destructor", false);
    for (const Node& each : node.objects("constructors")) {
        result.constructors.push_back({each.integer("index"), ReadArguments(each)});
        // The constructor is already in the vector, so size() - 1 is its own position: the third
        // one must say index 2. This keeps the stored index equal to the position.
        const std::int64_t expected = static_cast<std::int64_t>(result.constructors.size() - 1);
        if (result.constructors.back().index != expected) {
            Fail(Member(each.path(), "index"),
                 "constructor index " + std::to_string(result.constructors.back().index) +
                     " out of order (expected " + std::to_string(expected) + ")");
        }
    }
    for (const Node& each : node.objects("methods")) {
        BuiltinMethod method;
        method.name = each.identifier("name");
        method.return_type = each.string_or("return_type", "");
        method.is_vararg = each.boolean_or("is_vararg", false);
        method.is_const = each.boolean_or("is_const", false);
        method.is_static = each.boolean_or("is_static", false);
        // Unlike class methods, every builtin method must have a hash, since there is no virtual
        // kind that could go without.
        method.hash = each.integer("hash");
        method.arguments = ReadArguments(each);
        result.methods.push_back(std::move(method));
    }
    for (const Node& each : node.objects("enums")) {
        result.enums.push_back(ReadEnum(each, false));
    }
    return result;
}

// Needs the finished class list and index, because a class may be listed before its parent.
void CheckInheritance(const Description& description) {
    for (const Class& each : description.classes) {
        if (each.inherits.empty()) {
            continue;
        }
        if (description.find_class(each.inherits) == nullptr) {
            Fail(each.path + ".inherits", "unknown class \"" + each.inherits + "\"");
        }
        // A chain longer than the class count must revisit a class.
        const Class* walk = &each;
        // A valid chain through n classes takes at most n - 1 steps. With two classes A and B that
        // inherit each other, the walk from A goes to B, A and B again, and the third step exceeds
        // 2 and fails.
        std::size_t steps = 0;
        while (!walk->inherits.empty()) {
            walk = description.find_class(walk->inherits);
            // An unknown parent further up the chain is not reported from here. The outer loop
            // reports it when it reaches the class that names it, so the path points at the right
            // place.
            if (walk == nullptr) {
                break;
            }
            if (++steps > description.classes.size()) {
                Fail(each.path + ".inherits", "inheritance cycle through \"" + each.name + "\"");
            }
        }
    }
}

} // namespace

// The index maps names to positions, not pointers, so it stays correct while the vector grows. The
// returned pointer is into that vector and lasts only until it is changed or moved; an unknown
// name gives nullptr.
const Class* Description::find_class(std::string_view name) const {
    auto found = class_index.find(name);
    return found == class_index.end() ? nullptr : &classes[found->second];
}

const BuiltinClass* Description::find_builtin(std::string_view name) const {
    auto found = builtin_index.find(name);
    return found == builtin_index.end() ? nullptr : &builtin_classes[found->second];
}

// Native structures have no index, so each call scans the whole list.
bool Description::is_native_structure(std::string_view name) const {
    return std::any_of(native_structures.begin(), native_structures.end(),
                       [name](const NativeStructure& each) { return each.name == name; });
}

// Reads section by section and throws DescriptionError at the first fault, so a caller never gets
// a half-filled model. The source name appears only in JSON syntax errors; faults in the content
// are placed by their path from "$". Of the top-level sections, only "classes" is required.
Description ReadDescription(std::string_view text, std::string_view source) {
    Json root;
    try {
        root = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        // Turn the byte offset into a line and column a reader can find.
        const std::size_t offset = std::min<std::size_t>(error.byte, text.size());
        std::size_t line = 1;
        std::size_t column = 1;
        for (std::size_t index = 0; index + 1 < offset; ++index) {
            if (text[index] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw DescriptionError(std::string(source) + ":" + std::to_string(line) + ":" +
                               std::to_string(column) + ": not valid JSON: " + error.what());
    }

    // Also refuses a root that is not an object. root is declared outside the try block because
    // this Node and those made from it refer into it.
    const Node top(root, "$");
    Description description;
    // The header may be left out as a whole, but once present it must give the major and minor
    // version; a missing patch counts as 0.
    if (top.has("header")) {
        const Node header(root.at("header"), "$.header");
        description.version_major = header.integer("version_major");
        description.version_minor = header.integer("version_minor");
        description.version_patch = header.optional_integer("version_patch").value_or(0);
        description.precision = header.string_or("precision", "single");
    }
    for (const Node& each : top.objects("builtin_class_sizes")) {
        BuildConfiguration configuration;
        configuration.name = each.string("build_configuration");
        for (const Node& size : each.required_objects("sizes")) {
            configuration.sizes.emplace_back(size.identifier("name"), size.integer("size"));
        }
        description.build_configurations.push_back(std::move(configuration));
    }
    for (const Node& each : top.objects("global_enums")) {
        description.global_enums.push_back(ReadEnum(each));
    }
    for (const Node& each : top.objects("utility_functions")) {
        UtilityFunction function;
        function.name = each.identifier("name");
        function.return_type = each.string_or("return_type", "");
        function.category = each.string_or("category", "");
        function.is_vararg = each.boolean_or("is_vararg", false);
        function.hash = each.integer("hash");
        function.arguments = ReadArguments(each);
        description.utility_functions.push_back(std::move(function));
    }
    for (const Node& each : top.objects("builtin_classes")) {
        description.builtin_classes.push_back(ReadBuiltin(each));
        const std::string& name = description.builtin_classes.back().name;
        // emplace keeps the first entry and reports false for a repeated name, so a duplicate is
        // refused instead of replacing the earlier position.
        if (!description.builtin_index.emplace(name, description.builtin_classes.size() - 1)
                 .second) {
            Fail(Member(each.path(), "name"), "builtin class \"" + name + "\" appears twice");
        }
    }
    for (const Node& each : top.required_objects("classes")) {
        description.classes.push_back(ReadClass(each));
        const std::string& name = description.classes.back().name;
        // The index is filled along with the vector, so find_class works for every class read so
        // far and for all of them after this loop.
        if (!description.class_index.emplace(name, description.classes.size() - 1).second) {
            Fail(Member(each.path(), "name"), "class \"" + name + "\" appears twice");
        }
    }
    for (const Node& each : top.objects("singletons")) {
        description.singletons.push_back({each.identifier("name"), each.identifier("type")});
        // Has to come after the classes loop, as the lookup would otherwise miss types that are
        // not read yet.
        if (description.find_class(description.singletons.back().type) == nullptr) {
            Fail(Member(each.path(), "type"),
                 "unknown class \"" + description.singletons.back().type + "\"");
        }
    }
    for (const Node& each : top.objects("native_structures")) {
        description.native_structures.push_back({each.identifier("name"), each.string("format")});
    }
    // The last step before returning: a caller can follow inherits from any class, find each
    // parent and be sure that the walk ends.
    CheckInheritance(description);
    return description;
}

} // namespace bindgen
