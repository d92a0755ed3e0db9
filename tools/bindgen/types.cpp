// The mapping from the description's type names to the C++ types of the wrappers.
#include "types.h"

#include "hash.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>

namespace bindgen {

namespace {

// Translates type names of the description into the C++ spellings, flags and variant type numbers
// the generator needs. The constructor gathers the global enums and the sizes of one build
// configuration, and from these decides which math values can use the library's own types. After
// that, map is the centre: it tests a type name form by form and hands enums, pointers and array
// elements to enum_name, pointer_type and ArrayElement. Unknown names mostly end as a
// DescriptionError carrying the JSON path, while the small table lookups answer with an empty
// string. The list here holds names that SafeIdentifier must alter.
constexpr std::string_view cpp_keywords[] = {
    "alignas",
    "alignof",
    "and",
    "and_eq",
    "asm",
    "auto",
    "bitand",
    "bitor",
    "bool",
    "break",
    "case",
    "catch",
    "char",
    "char8_t",
    "char16_t",
    "char32_t",
    "class",
    "compl",
    "concept",
    "const",
    "consteval",
    "constexpr",
    "constinit",
    "const_cast",
    "continue",
    "co_await",
    "co_return",
    "co_yield",
    "decltype",
    "default",
    "delete",
    "do",
    "double",
    "dynamic_cast",
    "else",
    "enum",
    "explicit",
    "export",
    "extern",
    "false",
    "float",
    "for",
    "friend",
    "goto",
    "if",
    "inline",
    "int",
    "long",
    "mutable",
    "namespace",
    "new",
    "noexcept",
    "not",
    "not_eq",
    "nullptr",
    "operator",
    "or",
    "or_eq",
    "private",
    "protected",
    "public",
    "register",
    "reinterpret_cast",
    "requires",
    "return",
    "short",
    "signed",
    "sizeof",
    "static",
    "static_assert",
    "static_cast",
    "struct",
    "switch",
    "template",
    "this",
    "thread_local",
    "throw",
    "true",
    "try",
    "typedef",
    "typeid",
    "typename",
    "union",
    "unsigned",
    "using",
    "virtual",
    "void",
    "volatile",
    "wchar_t",
    "while",
    "xor",
    "xor_eq",
    // Names the generated classes define themselves.
    "methods",
    "properties",
    "signals",
    "class_name",
    "parent_name",
    "singleton",
    "Link",
    "Parent",
    "Virtuals",
    "variadic",
    "api_type",
    "is_refcounted",
    "is_instantiable",
    "is_editor_only",
};

// Strips spaces and no other white space. The result is a view into the caller's text and lives no
// longer than that text.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// An absent meta means 64 bits. An empty result stands for an unknown meta, which map turns into
// an error with its path.
std::string IntegerType(std::string_view meta) {
    if (meta.empty() || meta == "int64") {
        return "std::int64_t";
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> table = {{
        {"int8", "std::int8_t"},
        {"int16", "std::int16_t"},
        {"int32", "std::int32_t"},
        {"uint8", "std::uint8_t"},
        {"uint16", "std::uint16_t"},
        {"uint32", "std::uint32_t"},
        {"uint64", "std::uint64_t"},
        {"char16", "char16_t"},
        {"char32", "char32_t"},
    }};
    for (const auto& [name, type] : table) {
        if (name == meta) {
            return std::string(type);
        }
    }
    return {};
}

// These are C spellings, found behind pointers and in native structures, so "int" is 32 bits here
// while the description's own "int" is 64 bits in IntegerType. "void" is listed for the sake of
// pointers; native_field_type refuses it as a field. Empty means the name is no primitive.
std::string CPrimitive(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> table = {{
        {"void", "void"},
        {"bool", "bool"},
        {"char", "char"},
        {"char16_t", "char16_t"},
        {"char32_t", "char32_t"},
        {"int", "std::int32_t"},
        {"float", "float"},
        {"double", "double"},
        {"int8_t", "std::int8_t"},
        {"uint8_t", "std::uint8_t"},
        {"int16_t", "std::int16_t"},
        {"uint16_t", "std::uint16_t"},
        {"int32_t", "std::int32_t"},
        {"uint32_t", "std::uint32_t"},
        {"int64_t", "std::int64_t"},
        {"uint64_t", "std::uint64_t"},
    }};
    for (const auto& [engine, cpp] : table) {
        if (engine == name) {
            return std::string(cpp);
        }
    }
    // The description's single-precision build configuration.
    if (name == "real_t") {
        return "float";
    }
    return {};
}

} // namespace

// The keyword test uses the name as given, the reserved-name test the result so far. "class"
// becomes "class_", "_Ready" becomes "e_Ready", and "_ready" stays as it is because a single
// underscore before a small letter is allowed in a class or namespace.
std::string SafeIdentifier(std::string_view name) {
    std::string result(name);
    if (std::find(std::begin(cpp_keywords), std::end(cpp_keywords), name) !=
        std::end(cpp_keywords)) {
        result += '_';
    }
    // Double underscores and a leading underscore with a capital are reserved in C++.
    if (result.find("__") != std::string::npos ||
        (result.size() > 1 && result[0] == '_' && result[1] >= 'A' && result[1] <= 'Z')) {
        result.insert(0, "e");
    }
    return result;
}

namespace {

// The builtin math values with a library type of the engine's layout: their component count and
// whether the components are integers. Basis and Transform3D are apart: the library keeps a
// basis by columns, the engine by rows, so their crossing transposes.
struct MathValue {
    std::string_view name;
    std::int64_t components;
    bool integer;
};
// The count times 4 is the size in single precision, which the constructor compares with the
// description: Rect2 gives 4 * 4 = 16 bytes, Projection 16 * 4 = 64.
constexpr MathValue math_values[] = {
    {"Vector2", 2, false},     {"Vector2i", 2, true},     {"Rect2", 4, false},
    {"Rect2i", 4, true},       {"Vector3", 3, false},     {"Vector3i", 3, true},
    {"Transform2D", 6, false}, {"Vector4", 4, false},     {"Vector4i", 4, true},
    {"Plane", 4, false},       {"Quaternion", 4, false},  {"AABB", 6, false},
    {"Color", 4, false},       {"Projection", 16, false},
};
// The math values whose library type transposes the engine's basis.
constexpr MathValue raw_math_values[] = {{"Basis", 9, false}, {"Transform3D", 12, false}};

// The library's packed array type for an engine packed array, or empty.
std::string PackedType(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {"PackedByteArray", "::gd::Packed::Bytes"},
        {"PackedStringArray", "::gd::Packed::Strings"},
        {"PackedInt32Array", "::gd::Packed::Array<std::int32_t>"},
        {"PackedInt64Array", "::gd::Packed::Array<std::int64_t>"},
        {"PackedFloat32Array", "::gd::Packed::Array<float>"},
        {"PackedFloat64Array", "::gd::Packed::Array<double>"},
        {"PackedVector2Array", "::gd::Packed::Array<::gd::Vector2>"},
        {"PackedVector3Array", "::gd::Packed::Array<::gd::Vector3>"},
        {"PackedVector4Array", "::gd::Packed::Array<::gd::Vector4>"},
        {"PackedColorArray", "::gd::Packed::Array<::gd::Color>"},
    };
    for (const auto& [engine, library] : table) {
        if (engine == name) {
            return std::string(library);
        }
    }
    // Empty lets map go on to the text and math types.
    return {};
}

// Sets library to true for values whose layout the library shares and to false for the two it
// transposes. On a miss it is left alone, so callers initialize it.
const MathValue* FindMath(std::string_view name, bool& library) {
    for (const MathValue& each : math_values) {
        if (each.name == name) {
            library = true;
            return &each;
        }
    }
    for (const MathValue& each : raw_math_values) {
        if (each.name == name) {
            library = false;
            return &each;
        }
    }
    return nullptr;
}

} // namespace

TypeMapper::TypeMapper(const Description& description, std::string_view build_configuration)
    : description_(description) {
    for (const Enum& each : description.global_enums) {
        global_enums_.insert(each.name);
    }
    for (const BuildConfiguration& each : description.build_configurations) {
        // A configuration name that matches nothing leaves the sizes empty. No math value then
        // gets a library type, and component_size answers 0.
        if (each.name == build_configuration) {
            sizes_.insert(each.sizes.begin(), each.sizes.end());
        }
    }
    // The two tables are arrays of different length, and spans let one loop run over both.
    for (const std::span<const MathValue> table :
         {std::span<const MathValue>(math_values), std::span<const MathValue>(raw_math_values)}) {
        for (const MathValue& each : table) {
            // Vector3 with a stated size of 12 equals 3 * 4 and is accepted; with 24 it is left
            // out, and map spells it in the raw value namespace instead.
            const auto size = sizes_.find(each.name);
            // The library's values are single precision; a double-precision engine keeps raw
            // layouts.
            if (size != sizes_.end() && size->second == each.components * 4 &&
                description.find_builtin(each.name) != nullptr) {
                library_math_.emplace_back(std::string(each.name), size->second);
            }
        }
    }
}

// Gives the bytes of one component: 12 / 3 = 4 for a single-precision Vector3, 24 / 3 = 8 for a
// double one. The answer is 0 for a type that is no math value, has no known size or does not
// divide evenly, and integer is then not written, so test the result before reading it.
std::int64_t TypeMapper::component_size(std::string_view builtin, bool& integer) const {
    bool library = false;
    const MathValue* found = FindMath(builtin, library);
    const auto size = sizes_.find(builtin);
    if (found == nullptr || size == sizes_.end() || size->second % found->components != 0) {
        return 0;
    }
    integer = found->integer;
    return size->second / found->components;
}

// Turns a qualified name into one identifier: "Variant.Type" becomes "Variant_Type".
std::string TypeMapper::FlatName(std::string_view dotted) {
    std::string result(dotted);
    std::replace(result.begin(), result.end(), '.', '_');
    return result;
}

// Finds the owner of an enum to choose its spelling. Global enums are tried first and by their
// full name, since that name may itself hold a dot. An enum of an engine class is spelled inside a
// scope named after the class, one of a builtin type is flattened into the value namespace.
// Several callers drop the result and use the call just to have unknown enums refused.
std::string TypeMapper::enum_name(std::string_view qualified, const std::string& path) const {
    if (global_enums_.count(qualified) != 0) {
        return std::string(value_namespace) + FlatName(qualified);
    }
    const std::size_t dot = qualified.find('.');
    if (dot != std::string_view::npos) {
        const std::string_view owner = qualified.substr(0, dot);
        const std::string_view name = qualified.substr(dot + 1);
        if (const Class* found = description_.find_class(owner)) {
            for (const Enum& each : found->enums) {
                if (each.name == name) {
                    return std::string(enum_namespace) + std::string(owner) +
                           "::" + SafeIdentifier(name);
                }
            }
        }
        if (const BuiltinClass* found = description_.find_builtin(owner)) {
            for (const Enum& each : found->enums) {
                if (each.name == name) {
                    return std::string(value_namespace) + FlatName(qualified);
                }
            }
        }
    }
    throw DescriptionError(path + ": unknown enum \"" + std::string(qualified) + "\"");
}

// Takes the type apart into an optional leading const, a base name and a number of stars, maps the
// base and joins them again without spaces: "const uint8_t *" becomes "const std::uint8_t*". The
// result therefore ends in its last star, which map relies on when it removes one character to get
// the element type.
std::string TypeMapper::pointer_type(std::string_view type, const std::string& path) const {
    std::string_view rest = Trim(type);
    std::string prefix;
    if (rest.substr(0, 6) == "const ") {
        prefix = "const ";
        rest = Trim(rest.substr(6));
    }
    std::size_t stars = 0;
    // Spaces between stars are dropped without being counted, so "char * *" gives two stars and
    // the base "char".
    while (!rest.empty() && (rest.back() == '*' || rest.back() == ' ')) {
        stars += rest.back() == '*' ? 1 : 0;
        rest.remove_suffix(1);
    }
    std::string base = CPrimitive(rest);
    // Primitives win over structures and builtins; engine classes come last.
    if (base.empty() &&
        (description_.is_native_structure(rest) || description_.find_builtin(rest) != nullptr)) {
        base = std::string(value_namespace) + std::string(rest);
    }
    if (base.empty() && description_.find_class(rest) != nullptr) {
        base = "void"; // engine objects behind raw pointers are opaque here
    }
    if (base.empty()) {
        throw DescriptionError(path + ": unknown pointer type \"" + std::string(type) + "\"");
    }
    return prefix + base + std::string(stars, '*');
}

// The order of the tests carries meaning. Pointers are recognized by their star before any lookup,
// enum::Error comes before the general enum prefix, and the scalars come before the builtin lookup
// so that they never reach its value namespace fallback. Flags are set on result before plain or
// referenced is called, because those return a copy of it.
CppType TypeMapper::map(const TypeRef& type, Position position, const std::string& path) const {
    const std::string_view name = type.type;
    const bool in_virtual =
        position == Position::VirtualArgument || position == Position::VirtualResult;
    // Results and both sides of a virtual use the bare type; just the arguments of ordinary
    // methods are passed by const reference.
    const bool by_value = in_virtual || position == Position::Result;
    CppType result;
    auto plain = [&](std::string spelling, bool arithmetic) {
        result.value = spelling;
        result.parameter = std::move(spelling);
        result.is_arithmetic = arithmetic;
        return result;
    };
    // For String this gives the parameter "const ::gd::String::Unicode&" on a method argument and
    // "::gd::String::Unicode" elsewhere, with the same value type in both cases.
    auto referenced = [&](std::string spelling) {
        result.value = spelling;
        result.parameter = by_value ? spelling : "const " + spelling + "&";
        return result;
    };

    if (name == "bool") {
        return plain("bool", true);
    }
    if (name == "int") {
        std::string spelling = IntegerType(type.meta);
        if (spelling.empty()) {
            throw DescriptionError(path + ": unknown integer meta \"" + type.meta + "\"");
        }
        return plain(std::move(spelling), true);
    }
    if (name == "float") {
        // Tested before the meta, so a virtual uses float even where the description says double.
        if (in_virtual) {
            return plain("float", true); // game code works in single precision
        }
        if (type.meta.empty() || type.meta == "double") {
            return plain("double", true);
        }
        if (type.meta == "float") {
            return plain("float", true);
        }
        throw DescriptionError(path + ": unknown real meta \"" + type.meta + "\"");
    }
    if (name.find('*') != std::string_view::npos) {
        std::string raw = pointer_type(name, path);
        // What is left after this are arguments, whose pointer becomes a span or a view.
        if (position != Position::Argument && position != Position::VirtualArgument) {
            return plain(std::move(raw), false); // a result's length is nowhere to be read
        }
        // Memory crossing the call as a pointer goes with its bounds: the caller's elements as
        // a span, or the engine's as a view a virtual's handler gets (emit names its count).
        raw.pop_back();
        // With the last star gone, "const void*" has become "const void". The const is taken off
        // so that "void" can be recognized, then put back for the span: std::span<const
        // std::uint8_t>. A double pointer keeps its inner star and is a span of pointers.
        std::string element = raw;
        const bool constant = element.substr(0, 6) == "const ";
        if (constant) {
            element.erase(0, 6);
        }
        if (element == "void") {
            element = "std::uint8_t"; // untyped memory is bytes
        }
        if (position == Position::VirtualArgument) {
            // The element is stored without const, in the same form the view is spelled with.
            result.view_element = element;
            return plain("::gd::gdmemory::View<" + element + ">", false);
        }
        return plain("std::span<" + std::string(constant ? "const " : "") + element + ">", false);
    }
    // Called for its check alone: the lookup throws if the description lacks the global enum. As
    // an argument, Error skips both of these branches and is mapped as an ordinary enum below.
    if (name == "enum::Error" && position == Position::VirtualResult) {
        // A game implementation reports success or an error; the engine gets its number.
        enum_name("Error", path);
        result.is_error = true;
        result.engine = "std::int64_t";
        result.value = "::gd::Result<void>";
        result.parameter = result.value;
        return result;
    }
    if (name == "enum::Error" && position == Position::Result) {
        enum_name("Error", path); // still refuses a description without the global enum
        result.is_error = true;
        result.engine = "std::int64_t";
        result.value = "::gd::Result<void>";
        result.parameter = result.value;
        return result;
    }
    // Everything after the first "::" is the qualified name, so one line serves both prefixes,
    // which differ in length.
    if (name.substr(0, 6) == "enum::" || name.substr(0, 10) == "bitfield::") {
        result.is_enum = true;
        return plain(enum_name(name.substr(name.find("::") + 2), path), false);
    }
    if (name.substr(0, 12) == "typedarray::") {
        result.is_array = true;
        return referenced("::gd::Array::Contains<" + ArrayElement(name.substr(12), position, path) +
                          ">");
    }
    // Key and value types are not looked at here: typed and untyped dictionaries share one C++
    // type.
    if (name.substr(0, 17) == "typeddictionary::") {
        result.is_dictionary = true;
        return referenced(std::string(dictionary_type));
    }
    if (name == "Variant") {
        // Everywhere, virtuals included: an engine variant arrives as an engine-backed value.
        result.is_variant = true;
        return referenced("::gd::Any");
    }
    // An engine object travels as its wrapper class, passed like the other non-scalar values.
    if (description_.find_class(name) != nullptr) {
        result.is_object = true;
        return referenced(std::string(class_namespace) + std::string(name));
    }
    if (description_.find_builtin(name) != nullptr) {
        // Virtuals included: a game override takes and gives what the methods do, and the
        // registered call converts at the crossing.
        if (name == "Array") {
            result.is_array = true;
            return referenced("::gd::Array::Contains<::gd::Any>");
        }
        if (name == "Dictionary") {
            result.is_dictionary = true;
            return referenced(std::string(dictionary_type));
        }
        if (name == "Callable") {
            result.is_callable = true;
            return referenced("::gd::Callable::Function");
        }
        if (name == "Signal") {
            result.is_signal = true;
            return referenced("::gd::Signal::Any");
        }
        if (const std::string packed = PackedType(name); !packed.empty()) {
            result.is_packed = true;
            return referenced(packed);
        }
        if (name == "String" || name == "StringName" || name == "NodePath") {
            result.is_text = true;
            return referenced(name == "String"       ? "::gd::String::Unicode"
                              : name == "StringName" ? "::gd::String::Name"
                                                     : "::gd::Path::ToNode");
        }
        bool library = false;
        // The lookup only tells whether this is a math value; the list built by the constructor
        // decides on the spelling. A value missing from that list keeps is_math but falls through
        // to the raw value namespace.
        if (FindMath(name, library) != nullptr) {
            result.is_math = true;
            for (const auto& [math, size] : library_math_) {
                if (math == name) {
                    return referenced(std::string(class_namespace) + std::string(name));
                }
            }
        }
        return referenced(std::string(value_namespace) + std::string(name));
    }
    throw DescriptionError(path + ": unknown type \"" + std::string(name) + "\"");
}

// Names the element type of a typed array and gives the dynamic value for whatever has no closer
// match, so unlike map it does not refuse an unknown element name.
std::string TypeMapper::ArrayElement(std::string_view element, Position position,
                                     const std::string& path) const {
    if (description_.find_class(element) != nullptr) {
        return "::gd::Array::ObjectElement<" + std::string(class_namespace) + std::string(element) +
               ">";
    }
    // These two packed arrays have element spellings of their own; the others pass through map
    // below, match none of the accepted flags and end as the dynamic value.
    if (element == "PackedByteArray") {
        return "::gd::Packed::Bytes";
    }
    if (element == "PackedStringArray") {
        return "::gd::Packed::Strings";
    }
    const bool plain = element == "bool" || element == "int" || element == "float";
    if (plain || (element != "Variant" && description_.find_builtin(element) != nullptr)) {
        // The element has no meta, so "int" becomes std::int64_t, while "float" depends on the
        // position: double in an ordinary argument or result, float in a virtual.
        const CppType mapped = map(TypeRef{std::string(element), {}}, position, path + " element");
        if (mapped.is_math) {
            // Each element crosses as a variant, whose conversion gives the library's own layout
            // whatever precision the engine's reals have.
            return std::string(class_namespace) + std::string(element);
        }
        if (mapped.is_text || mapped.is_arithmetic) {
            return mapped.value;
        }
    }
    // Variants, nested containers and the other builtins are held as the dynamic value.
    return "::gd::Any";
}

// Gives the number of the variant type a value crosses as, with 0 for Variant itself and -1 for a
// raw pointer, which has none. The prefixed forms are matched first because no class or builtin
// lookup knows them by their full spelling.
int TypeMapper::variant_type(const TypeRef& type, const std::string& path) const {
    constexpr int object = 24;
    constexpr int integer = 2;
    const std::string_view name = type.type;
    if (name == "Variant") {
        return 0;
    }
    if (name.find('*') != std::string_view::npos) {
        pointer_type(name, path); // still refuses a pointer to an unknown type
        return -1;
    }
    // An enum or bit field crosses as an integer; the lookup is there to refuse unknown ones.
    if (name.substr(0, 6) == "enum::" || name.substr(0, 10) == "bitfield::") {
        enum_name(name.substr(name.find("::") + 2), path);
        return integer;
    }
    if (name.substr(0, 12) == "typedarray::") {
        return 28;
    }
    if (name.substr(0, 17) == "typeddictionary::") {
        return 27;
    }
    if (description_.find_class(name) != nullptr) {
        return object;
    }
    // A 0 is treated as unknown, since returning it would pass the type off as Variant, which was
    // answered at the top.
    if (const auto builtin = methodhash::BuiltinType(name); builtin && *builtin != 0) {
        return static_cast<int>(*builtin);
    }
    throw DescriptionError(path + ": unknown type \"" + std::string(name) + "\"");
}

// Adds the engine classes a type name mentions and ignores everything else, without errors. The
// prefixes are peeled off in turn, so "typedarray::enum::Node.ProcessMode" loses the array prefix,
// then the enum prefix, then the part from the dot, and leaves "Node". A pointer type matches no
// class because of its star, in keeping with pointer_type, which turns such objects into void.
void TypeMapper::referenced_classes(const std::string& type, std::set<std::string>& out) const {
    std::string_view name = type;
    if (name.substr(0, 12) == "typedarray::") {
        name.remove_prefix(12);
    }
    if (name.substr(0, 6) == "enum::" || name.substr(0, 10) == "bitfield::") {
        name.remove_prefix(name.find("::") + 2);
        // A global enum has no class before a dot, so whatever remains of its name finds no class
        // below and adds nothing.
        name = name.substr(0, name.find('.'));
    }
    if (name.substr(0, 17) == "typeddictionary::") {
        name.remove_prefix(17);
        // Key and value are handled by recursion: "typeddictionary::int;Node" looks at "int",
        // which adds nothing, and at "Node", which is added. Without a separator the whole rest is
        // taken as one type.
        const std::size_t separator = name.find(';');
        referenced_classes(std::string(name.substr(0, separator)), out);
        if (separator != std::string_view::npos) {
            referenced_classes(std::string(name.substr(separator + 1)), out);
        }
        return;
    }
    if (description_.find_class(name) != nullptr) {
        out.insert(std::string(name));
    }
}

// Gives the class part of an enum type, "Node" for "enum::Node.ProcessMode". It is empty for other
// types, for enums without a dot and for those of builtin types, so a non-empty result is the name
// of a class in the description.
std::string TypeMapper::enum_owner(std::string_view type) const {
    if (type.substr(0, 6) != "enum::" && type.substr(0, 10) != "bitfield::") {
        return {};
    }
    type.remove_prefix(type.find("::") + 2);
    const std::size_t dot = type.find('.');
    if (dot == std::string_view::npos || description_.find_class(type.substr(0, dot)) == nullptr) {
        return {};
    }
    return std::string(type.substr(0, dot));
}

// Maps a field of a native structure. An unknown type gives an empty string instead of an
// exception, leaving the decision to the caller, and the widths have to match the engine's,
// because the structure is read as memory.
std::string TypeMapper::native_field_type(std::string_view type) const {
    type = Trim(type);
    if (type.find('*') != std::string_view::npos) {
        try {
            // The path is empty because the message is dropped in the handler below.
            return pointer_type(type, "");
        } catch (const DescriptionError&) {
            return {};
        }
    }
    std::string primitive = CPrimitive(type);
    // A bare void passes the primitive table but cannot be a field.
    if (!primitive.empty() && primitive != "void") {
        return primitive;
    }
    if (description_.is_native_structure(type) || description_.find_builtin(type) != nullptr) {
        return std::string(value_namespace) + std::string(type);
    }
    if (type == "ObjectID") {
        return "std::uint64_t";
    }
    // "TextServer::Direction": an engine C++ enum, stored as an int.
    const std::size_t scope = type.find("::");
    // Fields use the C++ scope "::" where the description's enum types use a dot, so enum_name
    // cannot be used here. The enum must be listed under its class; otherwise the field counts as
    // unknown.
    if (scope != std::string_view::npos) {
        const std::string owner(type.substr(0, scope));
        const std::string_view name = type.substr(scope + 2);
        if (const Class* found = description_.find_class(owner)) {
            for (const Enum& each : found->enums) {
                if (each.name == name) {
                    return "std::int32_t";
                }
            }
        }
    }
    return {};
}

} // namespace bindgen
