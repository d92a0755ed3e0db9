// Writing the wrapper families and the shared api/ headers from a checked description.
#include "emit.h"

#include "templates.h"
#include "types.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>

namespace bindgen {

namespace {

// Builds a C++ string literal for the generated source. Quotes and backslashes get a backslash in
// front and a newline becomes the two characters \n, so a[newline]b stays on one line of the
// output. Other characters pass as they are.
std::string Quote(std::string_view text) {
    std::string result = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            result += '\\';
            result += c;
        } else if (c == '\n') {
            result += "\\n";
        } else {
            result += c;
        }
    }
    return result + "\"";
}

// C++ reads a negative literal as a minus applied to a positive one, and 9223372036854775808 does
// not fit std::int64_t. The smallest value is therefore spelled as a subtraction of two numbers
// that do fit, in parentheses so it can stand inside a larger expression.
std::string Integer(std::int64_t value) {
    if (value == std::numeric_limits<std::int64_t>::min()) {
        return "(-9223372036854775807 - 1)";
    }
    return std::to_string(value);
}

// "_physics_process" -> "PhysicsProcess": the game operation that overrides a virtual.
std::string OperationName(std::string_view engine) {
    // An underscore is dropped and marks the next character as a word start, and other letters are
    // lowered, so "_get_URL" becomes "GetUrl". Different engine names can meet in one result
    // ("_a_b" and "a__b" both give "AB"), and a name of underscores alone gives an empty string;
    // write_class handles both when it declares the operation.
    std::string result;
    bool start = true;
    for (const char c : engine) {
        if (c == '_') {
            start = true;
            continue;
        }
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        result +=
            start && lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 'a' + 'A') : lower;
        // A digit also ends the word start, so "_2d_move" gives "2dMove" with the d left in lower
        // case.
        start = false;
    }
    return result;
}

// The text between the outer parentheses of "Type(...)", or nullopt when text is not that form.
std::optional<std::string_view> ConstructorArguments(std::string_view text, std::string_view type) {
    // The two extra characters are the parentheses, so the length test has to come first: it keeps
    // the index at type.size() inside the text. "RID()" with type "RID" is exactly 3 + 2
    // characters long and passes.
    if (text.size() < type.size() + 2 || text.substr(0, type.size()) != type ||
        text[type.size()] != '(' || text.back() != ')') {
        return std::nullopt;
    }
    // The result is a view into the caller's text and must not outlive it. "RID()" yields an empty
    // view, which differs from nullopt: the form matched but holds no arguments.
    return text.substr(type.size() + 1, text.size() - type.size() - 2);
}

// A quoted engine text ("...") as a C++ string literal, or empty when it is not one.
std::string TextLiteral(std::string_view text) {
    // The length test stops a single quote character from counting as both the opening and the
    // closing one. An empty return means the text has no literal form; the empty text itself comes
    // back as two quotes, which is not empty.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return {};
    }
    // The description prints texts with the engine's escapes, which C++ shares.
    return std::string(text);
}

// The components of a printed math value ("0, 1, 0"), each a plain number, or empty.
std::vector<std::string> NumberList(std::string_view list) {
    // The pieces are kept as text and parsed just to check them, so the generated code repeats the
    // description's own digits without rounding. One bad piece discards the whole list, and an
    // empty list gives the same empty result, which CppDefault reads as no default.
    std::vector<std::string> numbers;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view piece = list.substr(0, comma);
        while (!piece.empty() && piece.front() == ' ') {
            piece.remove_prefix(1);
        }
        while (!piece.empty() && piece.back() == ' ') {
            piece.remove_suffix(1);
        }
        double value = 0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // Comparing end with the end of the piece rejects a number followed by other text, such as
        // "1.0)". The finite test is needed because from_chars also accepts "inf" and "nan", which
        // are not C++ literals.
        if (piece.empty() || error != std::errc() || end != piece.data() + piece.size() ||
            !std::isfinite(value)) {
            return {};
        }
        numbers.emplace_back(piece);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return numbers;
}

// A C++ default argument for the engine's default text, or empty when the type has none that
// C++ can spell: an empty container, for one, needs an engine value made at the call.
std::string CppDefault(const TypeRef& engine, const CppType& type, const std::string& text,
                       const TypeMapper& types) {
    // The kinds are tried in order and the first match decides. An empty string means the argument
    // gets no default, while "{}" is a real default, so map_methods can test for emptiness to find
    // where the run of defaults breaks. bool comes before the arithmetic kinds so that its words
    // never reach the number parser.
    if (type.value == "bool") {
        return text == "true" || text == "false" ? text : std::string();
    }
    if (type.is_arithmetic && (type.value == "float" || type.value == "double")) {
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
            return {};
        }
        // The original text is kept inside the cast, so "0.5" for a float gives
        // static_cast<float>(0.5). The parsed value serves the check alone.
        return "static_cast<" + type.value + ">(" + text + ")";
    }
    if (type.is_arithmetic || type.is_enum) {
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Parsing must use up the whole text: "1.5" stops at the point and yields no default
        // rather than a silent 1. Out-of-range numbers come back as an error and are dropped too.
        if (error != std::errc() || end != text.data() + text.size()) {
            return {};
        }
        // A scoped enum takes no plain number, so the value is cast: "3" becomes a static_cast to
        // the enum around 3. Narrower integers get a cast as well, and std::int64_t takes the
        // number bare.
        if (type.is_enum) {
            return "static_cast<" + type.value + ">(" + Integer(value) + ")";
        }
        return type.value == "std::int64_t"
                   ? Integer(value)
                   : "static_cast<" + type.value + ">(" + Integer(value) + ")";
    }
    if (type.is_text) {
        // "", &"name" and NodePath("path"): the empty one is the empty text, others a literal.
        std::string_view inner = text;
        // The engine marks a StringName literal with a leading ampersand and wraps a NodePath in a
        // constructor call. Both are peeled off so that the code below sees just the quoted part:
        // NodePath("a/b") leaves "a/b" with its quotes. A NodePath text without the wrapper gets
        // no default.
        if (engine.type == "StringName" && !inner.empty() && inner.front() == '&') {
            inner.remove_prefix(1);
        } else if (engine.type == "NodePath") {
            const auto arguments = ConstructorArguments(text, "NodePath");
            if (!arguments) {
                return {};
            }
            inner = *arguments;
        }
        if (inner == "\"\"") {
            return "{}";
        }
        return TextLiteral(inner);
    }
    // Null is the one default an object can have here; the braces give an empty reference.
    // map_methods places it with the method body, where the object's class is complete.
    if (type.is_object) {
        return text == "null" ? "{}" : std::string();
    }
    if (type.is_variant) {
        // Nil is the empty value; a flag or a number is that value, held as the engine would.
        if (text == "null") {
            return "{}";
        }
        if (text == "true" || text == "false") {
            return "::gd::Any::New(" + text + ")";
        }
        // The integer form is tried before the real one because a variant remembers which it
        // holds. "5" is used up by the integer parser and becomes a std::int64_t, while "0.5"
        // stops at the point there and goes on to become a double.
        std::int64_t integer = 0;
        if (const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), integer);
            error == std::errc() && end == text.data() + text.size()) {
            return "::gd::Any::New(std::int64_t{" + Integer(integer) + "})";
        }
        double real = 0;
        if (const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), real);
            error == std::errc() && end == text.data() + text.size() && std::isfinite(real)) {
            return "::gd::Any::New(double{" + text + "})";
        }
        return {};
    }
    if (type.is_dictionary) {
        // The dictionary without storage: an empty engine Dictionary is made at the call.
        return text == "{}" ? "{}" : std::string();
    }
    if (type.is_packed) {
        // A packed array has two spellings for empty, its own constructor call such as
        // PackedByteArray() and the plain brackets. Contents other than these leave the argument
        // without a default.
        const bool empty = text == engine.type + "()" || text == "[]";
        return empty ? "{}" : std::string();
    }
    if (type.is_array) {
        // "[]" or "Array[Class]([])": the array without storage, an empty engine Array at the call.
        const bool empty = text == "[]" || (text.rfind("Array[", 0) == 0 && text.size() > 4 &&
                                            text.compare(text.size() - 4, 4, "([])") == 0);
        return empty ? "{}" : std::string();
    }
    if ((engine.type == "RID" && text == "RID()") ||
        (engine.type == "Callable" && text == "Callable()")) {
        return "{}"; // all-zero is the engine's empty RID and null Callable
    }
    if (type.is_math) {
        // A math default becomes a call that builds the C++ value from its components. Vector3(0,
        // 1, 0) with four-byte reals gives FromComponents with the C++ type and float as template
        // arguments and 0, 1, 0 as call arguments.
        const auto arguments = ConstructorArguments(text, engine.type);
        bool integer = false;
        // component_size reports through its second argument whether the components are integers,
        // so integer may be read only after this call. A size of zero means the type has no known
        // components and hence no default here.
        const std::int64_t size = types.component_size(engine.type, integer);
        if (!arguments || size == 0) {
            return {};
        }
        const std::vector<std::string> numbers = NumberList(*arguments);
        // Both an unreadable component and a constructor without arguments end up here, so
        // "Vector2()" gives no default.
        if (numbers.empty()) {
            return {};
        }
        const std::string component = integer ? (size == 4 ? "std::int32_t" : "std::int64_t")
                                              : (size == 4 ? "float" : "double");
        // The description prints a basis by the engine's rows; the library's holds columns.
        const bool transposed = (engine.type == "Basis" || engine.type == "Transform3D") &&
                                type.value.rfind(std::string(class_namespace), 0) == 0 &&
                                type.value.rfind(std::string(value_namespace), 0) != 0;
        std::string spelled = std::string(transposed ? "::gd::internal::FromEngineComponents<"
                                                     : "::gd::internal::FromComponents<") +
                              type.value + ", " + component + ">(";
        for (std::size_t index = 0; index < numbers.size(); ++index) {
            spelled += (index == 0 ? "" : ", ") + numbers[index];
        }
        return spelled + ")";
    }
    return {};
}

// Windows headers define macros with the names of some engine constants (CONNECT_DEFERRED,
// TRANSPARENT, ...); the generated names are kept out of their reach while they are declared.
void GuardMacros(std::ostringstream& out, const std::vector<std::string>& names, bool open) {
    // With no names the function writes nothing, not even the platform condition. Otherwise a call
    // with open true saves and removes each macro, and one with open false restores it. The two
    // calls must get the same list and enclose the declarations, or a header that includes the
    // generated one would lose its macros.
    if (names.empty()) {
        return;
    }
    out << "#if defined(_WIN32)\n";
    for (const std::string& name : names) {
        if (open) {
            // Undefining a name that is not a macro is allowed, and popping then leaves it
            // undefined, so the list may hold names that no platform header uses.
            out << "#pragma push_macro(\"" << name << "\")\n#undef " << name << "\n";
        } else {
            out << "#pragma pop_macro(\"" << name << "\")\n";
        }
    }
    out << "#endif\n";
}

// Gathers the value names of several enums for GuardMacros. The set drops names that two enums
// share and sorts the rest, which keeps the output the same from run to run. SafeIdentifier is
// applied here as in WriteEnum, so the guarded spelling is the declared one.
std::vector<std::string> ValueNames(const std::vector<Enum>& enums) {
    std::set<std::string> names;
    for (const Enum& each : enums) {
        for (const EnumValue& value : each.values) {
            names.insert(SafeIdentifier(value.name));
        }
    }
    return {names.begin(), names.end()};
}

// The C++ member name of an engine method. The text-editing classes name their "select"
// "select_", as the rest of the library expects; the method table keeps the engine's name.
std::string MemberName(std::string_view class_name, std::string_view method) {
    // The match is on the class that declares the method, exactly, with no look at ancestors. That
    // is enough because a wrapper is written once, in its declaring class, and is inherited in
    // C++. "select" in a class outside the list goes through SafeIdentifier like the other names.
    static constexpr std::string_view select_classes[] = {"LineEdit", "OptionButton", "TextEdit",
                                                          "EditorProperty"};
    if (method == "select") {
        for (const std::string_view each : select_classes) {
            if (each == class_name) {
                return "select_";
            }
        }
    }
    return SafeIdentifier(method);
}

// Object results the engine makes new for the caller: the library owns them whatever their class.
bool ResultIsNewObject(std::string_view class_name, std::string_view method) {
    // A new entry must name the declaring class and the engine's method name. write_class uses the
    // answer to fill the "take" slot of the call template; a method that is not listed leaves that
    // slot empty.
    static constexpr std::pair<std::string_view, std::string_view> made[] = {
        {"PackedScene", "instantiate"},
        {"Node", "duplicate"},
    };
    for (const auto& [klass, name] : made) {
        if (klass == class_name && name == method) {
            return true;
        }
    }
    return false;
}

// Objects the engine takes over from the caller: the argument of that name, or the receiver
// itself for an empty name.
bool IsGivenToEngine(std::string_view class_name, std::string_view method,
                     std::string_view argument) {
    // The three names are those of the description, compared exactly and before SafeIdentifier
    // changes them. If the engine renames an argument, its entry stops matching without any
    // message and the wrapper passes the object as an ordinary argument, so this table has to
    // follow the description.
    struct Given {
        std::string_view klass;
        std::string_view method;
        std::string_view argument;
    };
    static constexpr Given given[] = {
        {"Node", "add_child", "node"},
        {"Node", "add_sibling", "sibling"},
        {"Node", "replace_by", "node"},
        {"Node", "queue_free", ""},
        {"SceneTree", "set_current_scene", "child_node"},
        {"SceneTree", "change_scene_to_node", "node"},
        {"SceneTree", "set_edited_scene_root", "scene"},
        {"Engine", "register_singleton", "instance"},
        {"Control", "set_drag_preview", "control"},
        {"PopupMenu", "add_submenu_node_item", "submenu"},
        {"UndoRedo", "add_do_reference", "object"},
        {"UndoRedo", "add_undo_reference", "object"},
        {"EditorUndoRedoManager", "add_do_reference", "object"},
        {"EditorUndoRedoManager", "add_undo_reference", "object"},
        {"RayCast3D", "add_exception", "node"},
        {"EditorPlugin", "add_control_to_container", "control"},
        {"EditorPlugin", "add_control_to_dock", "control"},
        {"EditorPlugin", "add_control_to_bottom_panel", "control"},
        {"EditorPlugin", "add_tool_submenu_item", "submenu"},
    };
    // A linear search is enough for a short table used while generating. A method may have several
    // entries, so class and method alone do not decide.
    for (const Given& each : given) {
        if (each.klass == class_name && each.method == method && each.argument == argument) {
            return true;
        }
    }
    return false;
}

struct MappedArgument {
    std::string name;
    CppType type;
    // Empty when the argument has no default in C++, whether the engine gave none, CppDefault
    // could not spell it, or map_methods removed it because a later argument has none.
    std::string cpp_default;
    // An object's default names a class only forward-declared with the class, so it is given
    // where the bodies see the class complete.
    bool default_in_body = false;
    bool given = false; // the engine takes its object over
};

// One non-virtual engine method, translated once by map_methods and then read for both the
// declaration and the body, so the two cannot disagree. It points into the Description, which has
// to outlive it and must not change meanwhile.
struct MappedMethod {
    const Method* method = nullptr;
    std::string cpp_name;
    std::string result;        // "void" when none
    bool error_result = false; // an engine error number, given as a library error
    bool result_array = false; // one of the library's containers (arrays, dictionaries, packed)
    std::vector<MappedArgument> arguments;
    // Counts non-virtual methods alone, so it is not the index in Class::methods. With a virtual
    // first and two plain methods after it, the entries are 0 and 1. The body calls through this
    // number, so the emitted table must keep the same order.
    std::size_t entry = 0; // index in the method table
};

// Whether a wrapper takes or returns one of the library's containers.
bool UsesArrays(const MappedMethod& method) {
    // A single such method is enough for write_class to add the container include to the class's
    // body header. Headers without one are spared that include.
    return method.result_array || std::any_of(method.arguments.begin(), method.arguments.end(),
                                              [](const MappedArgument& argument) {
                                                  return argument.type.is_array ||
                                                         argument.type.is_dictionary ||
                                                         argument.type.is_packed;
                                              });
}

class Writer {
public:
    // The description, the selection and the options are held by reference and must outlive the
    // writer. The mapper gets the build configuration's name here, since the sizes of engine types
    // depend on it.
    Writer(const Description& description, const std::set<std::string>& selected,
           const EmitOptions& options)
        : description_(description), selected_(selected), options_(options),
          types_(description, options.build_configuration) {}

    // Collects the generated files in files_ by path and returns them; nothing is written to disk
    // here. The map is moved out at the end, so a Writer can run once. Class lookups are
    // dereferenced without a test because Emit has already checked the selected names.
    FileSet run() {
        write_values();
        write_native_structures();
        write_builtin_methods();
        write_utility_functions();
        for (const std::string& name : selected_) {
            write_class(*description_.find_class(name));
        }
        write_class_list();
        return std::move(files_);
    }

private:
    const BuildConfiguration& configuration() const {
        // The name has to match exactly. An unknown configuration is an error rather than a
        // fallback, because wrong sizes would produce code that builds and then corrupts memory in
        // engine calls.
        for (const BuildConfiguration& each : description_.build_configurations) {
            if (each.name == options_.build_configuration) {
                return each;
            }
        }
        throw DescriptionError("$.builtin_class_sizes: no build configuration \"" +
                               options_.build_configuration + "\"");
    }

    // Each generated header starts with this text, so the include guard cannot be forgotten by one
    // of the writers. The description of the content goes in without a final period.
    static std::string Heading(std::string_view what) {
        return "// Generated from the engine's API description: " + std::string(what) +
               ".\n#pragma once\n\n";
    }

    static void WriteEnum(std::ostringstream& out, const Enum& each, std::string_view name,
                          std::string_view indent) {
        // The underlying type is the one the description's values are read into, so no value is
        // cut. Scoped enums keep equal value names in different enums apart.
        out << indent << "enum class " << name << " : std::int64_t {\n";
        for (const EnumValue& value : each.values) {
            out << indent << "    " << SafeIdentifier(value.name) << " = " << Integer(value.value)
                << ",\n";
        }
        out << indent << "};\n";
        // A scoped enum has no bitwise operators of its own, so flag sets get |, & and ^ here and
        // other enums stop before them. The operators are written into the enum's own namespace,
        // where argument-dependent lookup finds them from user code.
        if (!each.is_bitfield) {
            return;
        }
        const std::string prefix = "constexpr ";
        for (const char* op : {"|", "&", "^"}) {
            out << indent << prefix << name << " operator" << op << "(" << name << " a, " << name
                << " b) noexcept {\n"
                << indent << "    return static_cast<" << name << ">(static_cast<std::int64_t>(a) "
                << op << " static_cast<std::int64_t>(b));\n"
                << indent << "}\n";
        }
    }

    // Gives the alignment of a raw value struct, which as a plain byte array would otherwise have
    // an alignment of one. Known vector types align to a single component. Other types align to
    // their size up to eight, so a 16-byte type gets 8 and a 4-byte one gets 4. The size must be
    // positive.
    std::size_t alignment(std::string_view name, std::int64_t size) const {
        // Color stands with the integer vectors because its components stay four bytes wide even
        // in a double build, unlike the types in the second list.
        static constexpr std::string_view integer_vectors[] = {"Vector2i", "Rect2i", "Vector3i",
                                                               "Vector4i", "Color"};
        static constexpr std::string_view real_vectors[] = {
            "Vector2",    "Rect2", "Vector3", "Transform2D", "Vector4",   "Plane",
            "Quaternion", "AABB",  "Basis",   "Transform3D", "Projection"};
        for (const std::string_view each : integer_vectors) {
            if (each == name) {
                return 4;
            }
        }
        for (const std::string_view each : real_vectors) {
            if (each == name) {
                // The configuration's name decides: one that starts with "double" has eight-byte
                // reals, and the vectors built from them align to 8 instead of 4.
                return options_.build_configuration.rfind("double", 0) == 0 ? 8 : 4;
            }
        }
        return size >= 8 ? 8 : static_cast<std::size_t>(size);
    }

    void write_values() {
        std::ostringstream out;
        out << Heading("raw engine values, global and builtin enums")
            << "#include <cstddef>\n#include <cstdint>\n\nnamespace gd::api {\n\n"
            << "// Build configuration " << options_.build_configuration
            << ": the layouts the engine reads and writes in its pointer calls.\n";
        for (const auto& [name, size] : configuration().sizes) {
            // These four get no struct of their own in the generated header. A size of zero or
            // less is skipped as well, because C++ has no array of that length and alignment()
            // expects a positive size.
            if (size <= 0 || name == "bool" || name == "int" || name == "float" ||
                name == "Object") {
                continue;
            }
            out << "struct " << name << " {\n    alignas(" << alignment(name, size)
                << ") std::byte bytes[" << size << "] = {};\n};\n";
        }
        out << "\n";
        // The enums of the builtin types are added to a copy of the global ones so that a single
        // guarded block can cover both loops below. The opening and closing guards then share one
        // list.
        std::vector<Enum> all = description_.global_enums;
        for (const BuiltinClass& builtin : description_.builtin_classes) {
            all.insert(all.end(), builtin.enums.begin(), builtin.enums.end());
        }
        const std::vector<std::string> guarded = ValueNames(all);
        GuardMacros(out, guarded, true);
        for (const Enum& each : description_.global_enums) {
            WriteEnum(out, each, TypeMapper::FlatName(each.name), "");
        }
        for (const BuiltinClass& builtin : description_.builtin_classes) {
            for (const Enum& each : builtin.enums) {
                // Builtin enums share one namespace with the global ones, so the type's name goes
                // in front: Axis of Vector3 becomes Vector3_Axis and stays apart from an Axis of
                // another type.
                WriteEnum(out, each, builtin.name + "_" + each.name, "");
            }
        }
        GuardMacros(out, guarded, false);
        out << "\n} // namespace gd::api\n";
        files_["api/values.h"] = out.str();
    }

    // Fields of one native structure format ("float left;float right", "Object *collider").
    struct Field {
        std::string type;
        std::string name;
        std::string count;      // array length, empty for none
        std::string dependency; // a structure that must be complete first
    };

    // Splits a format text into fields. The text is cut at semicolons, a default after '=' is
    // dropped, and the rest is read from its end: array length, then name, then type. "float
    // left;float right" gives two fields. The index serves the JSON path in error messages and
    // nothing else.
    std::vector<Field> parse_format(const NativeStructure& structure, std::size_t index) const {
        const std::string path = "$.native_structures[" + std::to_string(index) + "].format";
        std::vector<Field> fields;
        std::string_view rest = structure.format;
        while (!rest.empty()) {
            const std::size_t end = rest.find(';');
            std::string_view piece = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            piece = piece.substr(0, piece.find('='));
            while (!piece.empty() && piece.back() == ' ') {
                piece.remove_suffix(1);
            }
            while (!piece.empty() && piece.front() == ' ') {
                piece.remove_prefix(1);
            }
            // A semicolon at the end or two in a row leave an empty piece, which is not an error.
            if (piece.empty()) {
                continue;
            }
            Field field;
            if (piece.back() == ']') {
                const std::size_t open = piece.rfind('[');
                if (open == std::string_view::npos) {
                    throw DescriptionError(path + ": unbalanced '[' in \"" + structure.format +
                                           "\"");
                }
                // The length is two less than what follows the bracket's position, to leave out
                // both brackets. For "x[16]" the size is 5 and open is 1, so two characters
                // starting at 2 give "16".
                field.count = std::string(piece.substr(open + 1, piece.size() - open - 2));
                piece = piece.substr(0, open);
            }
            // The name is found by walking back over letters, digits and underscores, because a
            // type may itself contain spaces or a star. In "Object *collider" the walk stops at
            // the star, giving the name "collider" and the type "Object *". The cast to unsigned
            // char is required, since isalnum is undefined for negative values.
            std::size_t name_start = piece.size();
            while (name_start > 0 &&
                   (std::isalnum(static_cast<unsigned char>(piece[name_start - 1])) ||
                    piece[name_start - 1] == '_')) {
                --name_start;
            }
            field.name = std::string(piece.substr(name_start));
            std::string_view type = piece.substr(0, name_start);
            while (!type.empty() && type.back() == ' ') {
                type.remove_suffix(1);
            }
            const std::string engine_type(type);
            field.type = types_.native_field_type(engine_type);
            // An empty type means that the mapper has no C++ type for the field. Skipping such a
            // field would shift the ones after it in a struct that is shared by address, so the
            // whole run fails instead. The array length may hold digits alone because it is copied
            // into the declaration.
            if (field.name.empty() || field.type.empty() ||
                (!field.count.empty() &&
                 field.count.find_first_not_of("0123456789") != std::string::npos)) {
                throw DescriptionError(path + ": cannot read field \"" + std::string(piece) +
                                       "\" of " + structure.name);
            }
            field.name = SafeIdentifier(field.name);
            // A field held by pointer needs just the forward declaration, so it makes no
            // dependency. This also lets two structures point at each other without being taken
            // for a cycle.
            if (engine_type.find('*') == std::string::npos &&
                description_.is_native_structure(engine_type)) {
                field.dependency = engine_type;
            }
            fields.push_back(std::move(field));
        }
        return fields;
    }

    // Writes the structures so that one held by value comes before its holder. The first pass
    // parses the formats and forward-declares each structure, which is enough for pointer fields;
    // the second defines them depth first, in description order except where a dependency must go
    // ahead.
    void write_native_structures() {
        std::ostringstream out;
        out << Heading("native structures the engine passes by address")
            << "#include \"api/values.h\"\n\n#include <cstdint>\n\nnamespace gd::api {\n\n";
        std::vector<std::vector<Field>> parsed;
        std::map<std::string, std::size_t> index_of;
        for (std::size_t index = 0; index < description_.native_structures.size(); ++index) {
            parsed.push_back(parse_format(description_.native_structures[index], index));
            index_of[description_.native_structures[index].name] = index;
            out << "struct " << description_.native_structures[index].name << ";\n";
        }
        out << "\n";
        // Members held by value need their structure complete first.
        std::vector<int> state(parsed.size(), 0);
        // A std::function is used because the lambda has to call itself by name. Dependencies are
        // visited before the first line of the structure goes to the output, so definitions never
        // end up nested in each other.
        std::function<void(std::size_t)> visit = [&](std::size_t index) {
            if (state[index] == 2) {
                return;
            }
            // Meeting a structure that is still in progress means it holds itself by value,
            // directly or through others. If A holds B and B holds A, visiting A marks it 1, goes
            // to B and comes back to A at 1. Such a type has no finite size, and without the test
            // the recursion would not end.
            if (state[index] == 1) {
                throw DescriptionError("$.native_structures[" + std::to_string(index) +
                                       "]: structure contains itself");
            }
            state[index] = 1;
            for (const Field& field : parsed[index]) {
                if (!field.dependency.empty()) {
                    visit(index_of.at(field.dependency));
                }
            }
            out << "struct " << description_.native_structures[index].name << " {\n";
            for (const Field& field : parsed[index]) {
                out << "    " << field.type << " " << field.name;
                if (!field.count.empty()) {
                    out << "[" << field.count << "]";
                }
                out << ";\n";
            }
            out << "};\n";
            state[index] = 2;
        };
        for (std::size_t index = 0; index < parsed.size(); ++index) {
            visit(index);
        }
        out << "\n} // namespace gd::api\n";
        files_["api/native_structures.h"] = out.str();
    }

    // Writes tables with the names, hashes and shapes of the builtin types' methods, and two
    // lookup functions over them. The two struct layouts in the text below must match, field by
    // field, the order in which the loops print their values, because the entries are plain
    // positional initializers.
    void write_builtin_methods() {
        std::ostringstream out;
        out << Heading("the builtin types' constructors and method tables for linking")
            << "#include <array>\n#include <cstddef>\n#include <cstdint>\n#include <span>\n"
               "#include <string_view>\n\nnamespace gd::api {\n\n"
               "struct BuiltinMethodInfo {\n    std::string_view name;\n    std::int64_t hash;\n"
               "    std::string_view return_type;\n    bool is_const;\n    bool is_vararg;\n"
               "    bool is_static;\n    std::size_t argument_count;\n};\n\n"
               "struct BuiltinTypeInfo {\n    std::string_view name;\n"
               "    std::size_t constructor_count;\n    bool has_destructor;\n"
               "    std::span<const BuiltinMethodInfo> methods;\n};\n\n"
               "namespace builtin_methods {\n";
        // The method arrays come first because builtin_types refers to each one by name through a
        // span. A type without methods still gets an array, of length zero, so that the reference
        // below resolves.
        for (const BuiltinClass& builtin : description_.builtin_classes) {
            out << "inline constexpr std::array<BuiltinMethodInfo, " << builtin.methods.size()
                << "> " << SafeIdentifier(builtin.name) << " = {{\n";
            for (const BuiltinMethod& method : builtin.methods) {
                // The booleans are spelled out as words because a stream prints them as 0 and 1 by
                // default.
                out << "    {" << Quote(method.name) << ", " << method.hash << ", "
                    << Quote(method.return_type) << ", " << (method.is_const ? "true" : "false")
                    << ", " << (method.is_vararg ? "true" : "false") << ", "
                    << (method.is_static ? "true" : "false") << ", " << method.arguments.size()
                    << "},\n";
            }
            out << "}};\n";
        }
        out << "} // namespace builtin_methods\n\n"
            << "inline constexpr std::array<BuiltinTypeInfo, "
            << description_.builtin_classes.size() << "> builtin_types = {{\n";
        for (const BuiltinClass& builtin : description_.builtin_classes) {
            out << "    {" << Quote(builtin.name) << ", " << builtin.constructors.size() << ", "
                << (builtin.has_destructor ? "true" : "false")
                << ", builtin_methods::" << SafeIdentifier(builtin.name) << "},\n";
        }
        // The lookups are constexpr linear searches, so generated or library code can use them at
        // compile time as well. Both return nullptr for an unknown name, and a method name is
        // looked for within its own type alone.
        out << "}};\n\n"
               "constexpr const BuiltinTypeInfo* FindBuiltinType(std::string_view name) {\n"
               "    for (const BuiltinTypeInfo& each : builtin_types) {\n"
               "        if (each.name == name) {\n            return &each;\n        }\n    }\n"
               "    return nullptr;\n}\n\n"
               "constexpr const BuiltinMethodInfo* FindBuiltinMethod(std::string_view type,\n"
               "                                                    std::string_view name) {\n"
               "    for (const BuiltinTypeInfo& each : builtin_types) {\n"
               "        if (each.name != type) {\n            continue;\n        }\n"
               "        for (const BuiltinMethodInfo& method : each.methods) {\n"
               "            if (method.name == name) {\n                return &method;\n"
               "            }\n        }\n    }\n"
               "    return nullptr;\n}\n\n} // namespace gd::api\n";
        files_["api/builtin_methods.h"] = out.str();
    }

    // Writes one flat table of free functions. The order of values in each row follows the fields
    // of the struct declared in the text above it, so a field added to one has to be added to the
    // other.
    void write_utility_functions() {
        std::ostringstream out;
        out << Heading("the engine's utility functions")
            << "#include <array>\n#include <cstdint>\n#include <string_view>\n\n"
               "namespace gd::api {\n\nstruct UtilityFunctionInfo {\n    std::string_view name;\n"
               "    std::int64_t hash;\n    std::string_view category;\n"
               "    std::string_view return_type;\n    bool is_vararg;\n};\n\n"
               "inline constexpr std::array<UtilityFunctionInfo, "
            << description_.utility_functions.size() << "> utility_functions = {{\n";
        for (const UtilityFunction& each : description_.utility_functions) {
            out << "    {" << Quote(each.name) << ", " << each.hash << ", " << Quote(each.category)
                << ", " << Quote(each.return_type) << ", " << (each.is_vararg ? "true" : "false")
                << "},\n";
        }
        out << "}};\n\n} // namespace gd::api\n";
        files_["api/utility_functions.h"] = out.str();
    }

    // Fills two headers in one pass over the selection: a table of class facts, and a header that
    // includes the wrapper of each selected class. The array's length is taken from the selection,
    // one row per name, so both headers list the same classes in the sorted order of the set.
    void write_class_list() {
        std::ostringstream list;
        list << Heading("the engine classes that have wrappers in this build")
             << "#include <array>\n#include <string_view>\n\nnamespace gd::api {\n\n"
                "struct ClassInfo {\n    std::string_view name;\n    std::string_view parent;\n"
                "    std::string_view api_type;\n    bool is_refcounted;\n"
                "    bool is_instantiable;\n};\n\n"
                "inline constexpr std::array<ClassInfo, "
             << selected_.size() << "> classes = {{\n";
        std::ostringstream all;
        all << Heading("every wrapper family of this build");
        for (const std::string& name : selected_) {
            const Class& each = *description_.find_class(name);
            list << "    {" << Quote(each.name) << ", " << Quote(each.inherits) << ", "
                 << Quote(each.api_type) << ", " << (each.is_refcounted ? "true" : "false") << ", "
                 << (each.is_instantiable ? "true" : "false") << "},\n";
            all << "#include \"classdb/" << name << "/" << name << ".h\"\n";
        }
        list << "}};\n\n} // namespace gd::api\n";
        files_["api/classes.h"] = list.str();
        files_["api/all_classes.h"] = all.str();
    }

    // Both the singleton's name and its type have to equal the class name. A singleton registered
    // under another name gives its class no accessor. write_class asks twice, for the declaration
    // and for the body, and both answers must agree.
    bool is_singleton(const Class& each) const {
        for (const Singleton& singleton : description_.singletons) {
            if (singleton.type == each.name && singleton.name == each.name) {
                return true;
            }
        }
        return false;
    }

    // A virtual's argument as its handler takes it. Engine memory behind a pointer is a view
    // whose length is the first integer argument after it (the frames of an audio mix, the
    // byte count of a buffer); with none, the pointer is to the one value the handler fills.
    std::string view_with_count(const Method& method, std::size_t index) const {
        const auto path = [&](std::size_t at) {
            return method.path + ".arguments[" + std::to_string(at) + "].type";
        };
        // The mapped type tells whether the argument is a pointer: its view_element is empty for
        // an ordinary value, whose C++ type is then returned unchanged. The path goes along so
        // that a type that cannot be mapped is reported at its place in the description.
        const CppType mapped =
            types_.map(method.arguments[index].type, Position::VirtualArgument, path(index));
        if (mapped.view_element.empty()) {
            return mapped.value;
        }
        std::string element = mapped.view_element;
        const auto untyped = [&](std::size_t at) {
            return method.arguments[at].type.type.find("void") != std::string::npos;
        };
        // Untyped memory beside a typed buffer holds the same elements (the source frames of an
        // audio effect), counted by the same argument.
        for (std::size_t other = 0; untyped(index) && other < method.arguments.size(); ++other) {
            if (other != index && !untyped(other) &&
                method.arguments[other].type.type.find('*') != std::string::npos) {
                element =
                    types_.map(method.arguments[other].type, Position::VirtualArgument, path(other))
                        .view_element;
                break;
            }
        }
        // The search starts after the pointer, so an integer in front of it is not taken for its
        // length. For the arguments (const void*, Frame*, int), index 0 borrows the element of
        // index 1, and both views get 2 as the position of their count. The count's own C++ type
        // is the third template argument.
        for (std::size_t count = index + 1; count < method.arguments.size(); ++count) {
            if (method.arguments[count].type.type == "int") {
                return "::gd::gdmemory::View<" + element + ", " + std::to_string(count) + ", " +
                       types_
                           .map(method.arguments[count].type, Position::VirtualArgument,
                                path(count))
                           .value +
                       ">";
            }
        }
        return "::gd::gdmemory::View<" + element + ">";
    }

    // The engine class an object type names; empty for every other type.
    std::string object_class(const TypeRef& type) const {
        return description_.find_class(type.type) != nullptr ? type.type : std::string();
    }

    // Records the class whose enum a signature uses, so write_class can include that class's enums
    // header. A scoped enum used by value in a signature needs its declaration, which a forward
    // declaration of the class would not supply. An empty owner means no class header is needed.
    void note_enum(const std::string& type) {
        std::string owner = types_.enum_owner(type);
        if (!owner.empty()) {
            enum_owners_.insert(std::move(owner));
        }
    }

    // Translates the non-virtual methods of a class. Besides the returned list it adds the classes
    // the signatures name to referenced and the enum owners to enum_owners_, so it has to run
    // before write_class prints its includes.
    std::vector<MappedMethod> map_methods(const Class& each, std::set<std::string>& referenced) {
        std::vector<MappedMethod> mapped;
        std::size_t entry = 0;
        for (const Method& method : each.methods) {
            // Virtuals go the other way, from the engine to the game, and have no entry in the
            // method table. write_class handles them in its own loop, and entry is not advanced
            // for them.
            if (method.is_virtual) {
                continue;
            }
            MappedMethod result;
            result.method = &method;
            result.cpp_name = MemberName(each.name, method.name);
            result.result = "void";
            if (method.return_value) {
                const CppType mapped = types_.map(*method.return_value, Position::Result,
                                                  method.path + ".return_value.type");
                result.result = mapped.value;
                result.error_result = mapped.is_error;
                result.result_array = mapped.is_array || mapped.is_dictionary || mapped.is_packed;
                types_.referenced_classes(method.return_value->type, referenced);
                note_enum(method.return_value->type);
            }
            for (std::size_t index = 0; index < method.arguments.size(); ++index) {
                const Argument& argument = method.arguments[index];
                note_enum(argument.type.type);
                MappedArgument cpp;
                cpp.name = SafeIdentifier(argument.name);
                cpp.type =
                    types_.map(argument.type, Position::Argument,
                               method.path + ".arguments[" + std::to_string(index) + "].type");
                if (argument.default_value) {
                    cpp.cpp_default =
                        CppDefault(argument.type, cpp.type, *argument.default_value, types_);
                    cpp.default_in_body = cpp.type.is_object;
                }
                // The engine's argument name is used here rather than the C++ one, because the
                // table in IsGivenToEngine holds engine names. Only an object can be handed over.
                cpp.given =
                    cpp.type.is_object && IsGivenToEngine(each.name, method.name, argument.name);
                types_.referenced_classes(argument.type.type, referenced);
                result.arguments.push_back(std::move(cpp));
            }
            // C++ defaults must be trailing: keep only the unbroken run at the end.
            bool trailing = true;
            for (auto argument = result.arguments.rbegin(); argument != result.arguments.rend();
                 ++argument) {
                // A member template takes defaults only where it is declared.
                trailing = trailing && !argument->cpp_default.empty() &&
                           !(method.is_vararg && argument->default_in_body);
                if (!trailing) {
                    argument->cpp_default.clear();
                }
            }
            // A declaration may leave no gap in its run of defaults: every default before one
            // given with the body is given there too.
            bool in_body = false;
            for (auto argument = result.arguments.rbegin(); argument != result.arguments.rend();
                 ++argument) {
                in_body = in_body || argument->default_in_body;
                // An object whose default was removed also turns the flag on, but the arguments
                // before it have lost their defaults in the first pass, so none is misplaced.
                argument->default_in_body = in_body && !argument->cpp_default.empty();
            }
            result.entry = entry++;
            mapped.push_back(std::move(result));
        }
        return mapped;
    }

    // The C++ result a wrapper declares: a variadic method's result comes with the engine's call
    // error.
    static std::string ResultType(const MappedMethod& method) {
        // An engine error number already comes back as a library error, so a variadic method with
        // such a result is not wrapped a second time. The declaration and the body both use this
        // function, which keeps their return types equal.
        if (method.method->is_vararg && !method.error_result) {
            return templates::Fill(templates::vararg_result, {{"result", method.result}});
        }
        return method.result;
    }

    // A call without a result, which the library may buffer: it names its caller's place. A
    // variadic call goes through variants, at once, and needs none.
    static bool Buffered(const MappedMethod& method) {
        // The error test is separate from the "void" test because an error-returning method hands
        // its number back to the caller, so its call cannot be put off.
        return method.result == "void" && !method.error_result && !method.method->is_vararg;
    }

    // The call a wrapper's body makes.
    static std::string_view CallTemplate(const MappedMethod& method) {
        const bool is_static = method.method->is_static;
        // Variadic comes first, then buffered, then the direct call that returns a value, each in
        // a static and a member form. write_class fills the chosen template with the same set of
        // names, so a new template can use only those names unless the set there grows.
        if (method.method->is_vararg) {
            return is_static ? templates::static_vararg_call : templates::vararg_call;
        }
        if (Buffered(method)) {
            return is_static ? templates::buffered_static_call : templates::buffered_method_call;
        }
        return is_static ? templates::static_call : templates::method_call;
    }

    // The parameter list of the declaration (`in_body` false) or of the body, each with the
    // defaults given there.
    static std::string Parameters(const MappedMethod& method, bool in_body) {
        std::string text;
        for (const MappedArgument& argument : method.arguments) {
            if (!text.empty()) {
                text += ", ";
            }
            text += argument.type.parameter + " " + argument.name;
            // C++ forbids giving the same default twice, so a default is printed in the one list
            // that its flag selects. The other list shows the parameter alone.
            if (argument.default_in_body == in_body && !argument.cpp_default.empty()) {
                text += " = " + argument.cpp_default;
            }
        }
        // The pack comes after the engine's arguments. A variadic method is not buffered, so the
        // pack and the caller parameter do not meet in one list.
        if (method.method->is_vararg) {
            text += text.empty() ? "" : ", ";
            text += "const Variadic&... variadic";
        }
        // The caller's place is the last parameter, so it stays out of the way of ordinary
        // arguments. Its default goes in the declaration alone, as repeating it with the body
        // would be an error.
        if (Buffered(method)) {
            text += text.empty() ? "" : ", ";
            text += templates::caller_parameter;
            if (!in_body) {
                text += " = ";
                text += templates::caller_default;
            }
        }
        return text;
    }

    // Enums get a header and a namespace of their own, so a class that uses another's enum can
    // include just this and not that class's declaration. Two classes can then use each other's
    // enums without including each other in a circle. write_class calls this for classes that have
    // enums.
    void write_enums(const Class& each) {
        std::ostringstream out;
        out << Heading("enums of the engine class " + each.name)
            << "#include <cstdint>\n\nnamespace gd::enums::" << each.name << " {\n\n";
        const std::vector<std::string> guarded = ValueNames(each.enums);
        GuardMacros(out, guarded, true);
        for (const Enum& enumeration : each.enums) {
            WriteEnum(out, enumeration, SafeIdentifier(enumeration.name), "");
        }
        GuardMacros(out, guarded, false);
        out << "\n} // namespace gd::enums::" << each.name << "\n";
        files_["classdb/" + each.name + "/enums.h"] = out.str();
    }

    // Writes two headers for a class. The declaration forward-declares the classes its signatures
    // name; the second header includes their declarations and holds the inline bodies. The split
    // lets two classes name each other in their signatures. Includes, enum owners and mapped
    // methods are gathered first, since they shape the text from its first lines on.
    void write_class(const Class& each) {
        // The set belongs to one class at a time. Without the clear, a class would include the
        // enum headers of those written before it.
        enum_owners_.clear();
        if (!each.enums.empty()) {
            enum_owners_.insert(each.name);
            write_enums(each);
        }
        std::set<std::string> referenced;
        const std::vector<MappedMethod> methods = map_methods(each, referenced);
        const std::string qualified = std::string(class_namespace) + each.name;
        for (const Signal& signal : each.signals) {
            for (const Argument& argument : signal.arguments) {
                types_.referenced_classes(argument.type.type, referenced);
            }
        }

        // The C++ types, and what registration reads without completing them: the variant
        // type and, for an object, the engine class of each argument and of the result.
        struct MappedVirtual {
            const Method* method;
            std::string result;
            std::vector<std::string> arguments;
            std::vector<int> argument_types;
            std::vector<std::string> argument_classes;
            int result_type = 0;
            std::string result_class;
        };
        std::vector<MappedVirtual> virtuals;
        for (const Method& method : each.methods) {
            if (!method.is_virtual) {
                continue;
            }
            // For a virtual without a result these starting values stay: "void", variant type 0
            // and no class name. The method pointer reaches into the description.
            MappedVirtual mapped{&method, "void", {}, {}, {}, 0, {}};
            if (method.return_value) {
                mapped.result = types_
                                    .map(*method.return_value, Position::VirtualResult,
                                         method.path + ".return_value.type")
                                    .value;
                types_.referenced_classes(method.return_value->type, referenced);
                note_enum(method.return_value->type);
                mapped.result_type =
                    types_.variant_type(*method.return_value, method.path + ".return_value.type");
                mapped.result_class = object_class(*method.return_value);
            }
            for (std::size_t index = 0; index < method.arguments.size(); ++index) {
                note_enum(method.arguments[index].type.type);
                // Pointer arguments are turned into views here, which needs the whole argument
                // list and not just this one argument. The three argument lists are filled
                // together and stay parallel, one element per argument.
                mapped.arguments.push_back(view_with_count(method, index));
                types_.referenced_classes(method.arguments[index].type.type, referenced);
                mapped.argument_types.push_back(types_.variant_type(
                    method.arguments[index].type,
                    method.path + ".arguments[" + std::to_string(index) + "].type"));
                mapped.argument_classes.push_back(object_class(method.arguments[index].type));
            }
            virtuals.push_back(std::move(mapped));
        }
        // A method may take or return its own class, which is being defined here and must not be
        // forward-declared or included by itself.
        referenced.erase(each.name);

        std::ostringstream out;
        out << Heading("declaration of the engine class " + each.name);
        // A root class normally derives from root_base. The one root named by object_class derives
        // from object_base instead and needs an extra include for it.
        const bool on_object_base = each.inherits.empty() && each.name == templates::object_class;
        if (each.inherits.empty()) {
            out << "#include \"api/native_structures.h\"\n#include \"api/values.h\"\n";
            if (on_object_base) {
                out << "#include \"" << templates::object_base_include << "\"\n";
            }
        } else {
            // The parent's declaration brings in the api headers, which the root at the top of the
            // chain includes, so a derived class does not repeat them.
            out << "#include \"classdb/" << each.inherits << "/declaration.h\"\n";
        }
        for (const std::string& owner : enum_owners_) {
            out << "#include \"classdb/" << owner << "/enums.h\"\n";
        }
        out << "#include \"" << templates::seam_include << "\"\n\n"
            << "#include <array>\n#include <cstdint>\n#include <span>\n"
            << "#include <string_view>\n\nnamespace gd {\n\n";
        // Checking the sizes in root classes is enough, since the declaration of a derived class
        // includes its ancestors' up to the root.
        if (each.inherits.empty()) {
            // The wrappers hand the library's math values over in place: their layouts must be
            // the engine's.
            for (const auto& [name, size] : types_.library_math()) {
                out << "static_assert(sizeof(" << class_namespace << name << ") == " << size
                    << ");\n";
            }
            if (!types_.library_math().empty()) {
                out << "\n";
            }
        }
        for (const std::string& name : referenced) {
            if (name != each.inherits) {
                out << "class " << name << ";\n";
            }
        }
        // The blank line is written when at least one forward declaration was. The parent may be
        // in the set but was skipped above: with the parent as the sole member the test is 1 > 1
        // and fails, and with one more class it is 2 > 1 and holds.
        if (referenced.size() > (referenced.count(each.inherits) ? 1u : 0u)) {
            out << "\n";
        }
        const std::string parent =
            each.inherits.empty()
                ? std::string(on_object_base ? templates::object_base : templates::root_base)
                : std::string(class_namespace) + each.inherits;
        // The facts about the class become compile-time constants, so library templates can read
        // them without an instance. class_tag is the exception: an ordinary static pointer that
        // starts as null and can be set at run time. Editor-only is not in the description as a
        // flag but follows from the api type.
        out << "class " << each.name << " : public " << parent << " {\npublic:\n"
            << "    using Parent = " << parent << ";\n    using Parent::Parent;\n\n"
            << "    static constexpr std::string_view class_name = " << Quote(each.name) << ";\n"
            << "    static constexpr std::string_view parent_name = " << Quote(each.inherits)
            << ";\n    static constexpr std::string_view api_type = " << Quote(each.api_type)
            << ";\n    static constexpr bool is_refcounted = "
            << (each.is_refcounted ? "true" : "false")
            << ";\n    static constexpr bool is_instantiable = "
            << (each.is_instantiable ? "true" : "false")
            << ";\n    static constexpr bool is_editor_only = "
            << (each.api_type == "editor" ? "true" : "false") << ";\n"
            << "\n    // The reference type of this class, and its class test for the casts.\n"
            << "    using Instance = " << each.name << ";\n"
            << "    static inline void* class_tag = nullptr;\n"
            << "    bool SetObject(const ::gd::gdreference::Object& from) { "
            << templates::set_object_body << " }\n";

        if (!each.enums.empty()) {
            out << "\n";
        }
        for (const Enum& enumeration : each.enums) {
            const std::string name = SafeIdentifier(enumeration.name);
            // A member may not carry its class's name; the alias takes an underscore then.
            const std::string alias = name == each.name ? name + "_" : name;
            out << "    using " << alias << " = " << enum_namespace << each.name << "::" << name
                << ";\n";
        }
        // Constants can clash with platform macros just as enum values can. The safe names are
        // collected once so that the saving and the restoring guard around the declarations get
        // the same list.
        std::vector<std::string> constant_names;
        for (const Constant& constant : each.constants) {
            constant_names.push_back(SafeIdentifier(constant.name));
        }
        if (!each.constants.empty()) {
            out << "\n";
        }
        GuardMacros(out, constant_names, true);
        for (const Constant& constant : each.constants) {
            out << "    static constexpr std::int64_t " << SafeIdentifier(constant.name) << " = "
                << Integer(constant.value) << ";\n";
        }
        GuardMacros(out, constant_names, false);
        if (is_singleton(each)) {
            out << "\n    static " << qualified << " singleton();\n";
        }
        if (!methods.empty()) {
            out << "\n";
        }
        for (const MappedMethod& method : methods) {
            if (method.method->is_vararg) {
                out << "    template <typename... Variadic>\n";
            }
            // A wrapper that is not static is declared const whatever the engine says of the
            // method, so calls work through a const reference. The body below has to repeat the
            // same choice or it would not match this declaration.
            out << "    " << (method.method->is_static ? "static " : "") << ResultType(method)
                << " " << method.cpp_name << "(" << Parameters(method, false) << ")"
                << (method.method->is_static ? "" : " const") << ";\n";
        }

        if (each.inherits.empty()) {
            out << "\n    struct Virtuals {\n";
        } else {
            // Inherited, so a class names the virtuals of its ancestors too.
            out << "\n    struct Virtuals : Parent::Virtuals {\n";
        }
        std::string own;
        // Holds the operation names already declared in this struct, since a second member of the
        // same name would not compile.
        std::set<std::string> operations;
        for (const MappedVirtual& mapped : virtuals) {
            // Engine virtuals usually start with an underscore, so "_process" becomes
            // virtual_process. The prefix keeps the descriptor's name apart from the operation
            // name declared beside it, here Process.
            const std::string name = "virtual" + mapped.method->name;
            std::string arguments;
            for (const std::string& argument : mapped.arguments) {
                arguments += (arguments.empty() ? "" : ", ") + argument;
            }
            out << "        struct " << SafeIdentifier(name) << " {\n"
                << "            static constexpr std::string_view name = "
                << Quote(mapped.method->name) << ";\n"
                << "            static constexpr std::string_view operation = "
                << Quote(OperationName(mapped.method->name)) << ";\n"
                << "            static constexpr std::int64_t hash = "
                << (mapped.method->hash ? Integer(*mapped.method->hash) : std::string("-1"))
                << ";\n            static constexpr bool is_const = "
                << (mapped.method->is_const ? "true" : "false")
                << ";\n            static constexpr bool is_required = "
                << (mapped.method->is_required ? "true" : "false") << ";\n"
                << "            using Result = " << mapped.result << ";\n"
                << "            using Arguments = ::gd::internal::TypeList<" << arguments << ">;\n"
                << "            using Signature = " << mapped.result << "(" << arguments << ");\n";
            std::string types;
            std::string classes;
            // Types and classes are printed side by side as two lists of equal length. An argument
            // that is not an object has an empty string in the second, so that a position means
            // the same argument in both.
            for (std::size_t index = 0; index < mapped.argument_types.size(); ++index) {
                types += (index == 0 ? "" : ", ") + std::to_string(mapped.argument_types[index]);
                classes += (index == 0 ? "" : ", ") + Quote(mapped.argument_classes[index]);
            }
            const std::string count = std::to_string(mapped.argument_types.size());
            out << "            static constexpr std::array<std::int32_t, " << count
                << "> argument_types = {" << types << "};\n"
                << "            static constexpr std::array<std::string_view, " << count
                << "> argument_classes = {" << classes << "};\n"
                << "            static constexpr std::int32_t result_type = " << mapped.result_type
                << ";\n            static constexpr std::string_view result_class = "
                << Quote(mapped.result_class) << ";\n"
                << "        };\n";
            // The operation's name as a typed null function pointer: what class registration
            // checks a game operation against.
            const std::string operation = OperationName(mapped.method->name);
            // When two virtuals give one operation name, the first in the description gets the
            // pointer; the later one keeps its descriptor alone. The empty name, from underscores
            // alone, is skipped because it could not be declared.
            if (!operation.empty() && operations.insert(operation).second) {
                out << "        static constexpr " << SafeIdentifier(name) << "::Signature* "
                    << operation << " = nullptr;\n";
            }
            own += (own.empty() ? "" : ", ") + SafeIdentifier(name);
        }
        out << "        using Own = ::gd::internal::TypeList<" << own << ">;\n";
        // Own lists the virtuals of this class and All adds those of the ancestors after them. The
        // root has no parent to join, so its two lists are the same.
        if (each.inherits.empty()) {
            out << "        using All = Own;\n";
        } else {
            out << "        using All = ::gd::internal::Concat<Own, Parent::Virtuals::All>;\n";
        }
        out << "    };\n\n";

        // The table is written in the order of the mapped methods, which is what makes
        // MappedMethod::entry a valid index into it. It is not const: the last field of an entry
        // starts as nullptr and can be filled in later, while constinit keeps the table ready
        // before dynamic initialization.
        out << "    static inline constinit std::array<::gd::internal::MethodEntry, "
            << methods.size() << "> methods = {{\n";
        for (const MappedMethod& method : methods) {
            // The hash is read without a test, so a non-virtual method must have one by the time
            // it gets here.
            out << "        {" << Quote(each.name) << ", " << Quote(method.method->name) << ", "
                << Integer(*method.method->hash) << ", nullptr},\n";
        }
        out << "    }};\n";
        // A class without methods has an empty array and gets no table object for it.
        if (!methods.empty()) {
            out << "    static inline const ::gd::internal::MethodTable method_table{methods};\n";
        }
        out << "\n    static void Link() { " << templates::link_body << " }\n\n";

        out << "    static constexpr std::array<::gd::internal::PropertyEntry, "
            << each.properties.size() << "> properties = {{\n";
        for (const Property& property : each.properties) {
            out << "        {" << Quote(property.name) << ", " << Quote(property.type) << ", "
                << Quote(property.setter) << ", " << Quote(property.getter) << ", "
                << Integer(property.index) << "},\n";
        }
        out << "    }};\n\n    static constexpr std::array<::gd::internal::SignalEntry, "
            << each.signals.size() << "> signals = {{\n";
        for (const Signal& signal : each.signals) {
            // The arguments are joined into one readable text such as "body: Node, index: int".
            // The count is stored beside it, so it need not be worked out from the text.
            std::string arguments;
            for (const Argument& argument : signal.arguments) {
                arguments +=
                    (arguments.empty() ? "" : ", ") + argument.name + ": " + argument.type.type;
            }
            out << "        {" << Quote(signal.name) << ", " << signal.arguments.size() << ", "
                << Quote(arguments) << "},\n";
        }
        out << "    }};\n};\n\n} // namespace gd\n";
        files_["classdb/" + each.name + "/declaration.h"] = out.str();

        std::ostringstream body;
        body << Heading("the engine class " + each.name + " with its method bodies")
             << "#include \"classdb/" << each.name << "/declaration.h\"\n";
        // The parent is included with its bodies, so including one class makes the inherited
        // wrappers usable too. Other classes come in by declaration alone: that completes their
        // types for arguments, results and object defaults, without two classes including each
        // other's bodies.
        if (!each.inherits.empty()) {
            body << "#include \"classdb/" << each.inherits << "/" << each.inherits << ".h\"\n";
        }
        for (const std::string& name : referenced) {
            if (name != each.inherits) {
                body << "#include \"classdb/" << name << "/declaration.h\"\n";
            }
        }
        if (std::any_of(methods.begin(), methods.end(), UsesArrays)) {
            body << "#include \"" << templates::array_seam_include << "\"\n";
        }
        body << "\nnamespace gd {\n";
        if (is_singleton(each)) {
            body << "\ninline " << qualified << " " << each.name << "::singleton() {\n    "
                 << templates::Fill(templates::singleton_body, {{"class", qualified}}) << "\n}\n";
        }
        for (const MappedMethod& method : methods) {
            std::string forwarded;
            for (const MappedArgument& argument : method.arguments) {
                // Each argument brings its own leading comma, so the text can follow the fixed
                // part of the call directly and is empty for a method without arguments. Arguments
                // the engine takes over are wrapped by the given_argument template instead of
                // being passed by name.
                forwarded += ", ";
                forwarded += argument.given ? templates::Fill(templates::given_argument,
                                                              {{"name", argument.name}})
                                            : argument.name;
            }
            // Both tables are asked with the engine's method name, not cpp_name, which may carry
            // an underscore added for C++.
            const bool self_given = IsGivenToEngine(each.name, method.method->name, "");
            const bool new_object = ResultIsNewObject(each.name, method.method->name);
            const std::string_view call_template = CallTemplate(method);
            body << "\n";
            if (method.method->is_vararg) {
                body << "template <typename... Variadic>\n";
            }
            body << "inline " << ResultType(method) << " " << each.name << "::" << method.cpp_name
                 << "(" << Parameters(method, true) << ")"
                 << (method.method->is_static ? "" : " const") << " {\n    "
                 << templates::Fill(
                        method.error_result ? templates::error_body : templates::plain_body,
                        {{"call",
                          templates::Fill(
                              call_template,
                              {{"result", method.error_result ? std::string(templates::error_number)
                                                              : method.result},
                               {"take",
                                new_object ? std::string(templates::take_library) : std::string()},
                               {"entry", "methods[" + std::to_string(method.entry) + "]"},
                               {"route",
                                templates::Fill(templates::route_of,
                                                {{"engine_class", Quote(each.name)},
                                                 {"engine_method", Quote(method.method->name)}})},
                               {"self", self_given ? std::string(templates::given_self)
                                                   : std::string("*this")},
                               {"arguments", forwarded}})}})
                 << "\n}\n";
        }
        body << "\n} // namespace gd\n";
        files_["classdb/" + each.name + "/" + each.name + ".h"] = body.str();
    }

    // These three are borrowed from the caller of Emit and not copied.
    const Description& description_;
    const std::set<std::string>& selected_;
    const EmitOptions& options_;
    TypeMapper types_;
    // Keyed by relative path, with each writer setting its entry when the text is complete. run()
    // moves the map out at its end.
    FileSet files_;
    std::set<std::string> enum_owners_; // of the class being written
};

} // namespace

FileSet Emit(const Description& description, const std::set<std::string>& selected,
             const EmitOptions& options) {
    // The names are checked before the first file is written, since the writer dereferences the
    // lookups without a test. The parent of a selected class belongs in the selection too, because
    // the child's headers include the parent's and headers are generated for selected classes
    // alone. An empty selection still produces the shared api headers.
    for (const std::string& name : selected) {
        if (description.find_class(name) == nullptr) {
            throw DescriptionError("selected class \"" + name + "\" is not in the description");
        }
    }
    return Writer(description, selected, options).run();
}

} // namespace bindgen
