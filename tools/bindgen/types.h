// How the description's type names become C++ types in the wrappers: the one place to change it.
#pragma once

#include "description.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bindgen {

// Where a type appears; virtual implementations take game-precision reals.
enum class Position { Argument, Result, VirtualArgument, VirtualResult };

struct CppType {
    std::string value;     // the type itself, as a result or a by-value parameter
    std::string parameter; // as a method parameter
    bool is_object = false;
    bool is_arithmetic = false; // bool, integers and reals
    bool is_enum = false;
    bool is_text = false;       // a library text type, constructible from literals and strings
    bool is_math = false;       // a builtin math value (library or raw layout)
    bool is_error = false;      // an engine error result, given to game code as a library error
    bool is_array = false;      // a library array value, typed or untyped
    bool is_variant = false;    // the library's dynamic value
    bool is_dictionary = false; // the library's dictionary of dynamic keys and values
    bool is_packed = false;     // one of the library's packed arrays
    bool is_callable = false;   // the library's callable value
    bool is_signal = false;     // the library's signal value
    // A pointer argument of a virtual: the element type of the memory view its handler gets.
    std::string view_element;
    // The type the engine call itself gives back, when it differs from `value` (an error result
    // arrives as its number).
    std::string engine;
};

// Names of the C++ namespaces the generated code lives in.
inline constexpr std::string_view class_namespace = "::gd::";
inline constexpr std::string_view value_namespace = "::gd::api::";
// Class enums live outside their classes so that any header can name them without the class.
inline constexpr std::string_view enum_namespace = "::gd::enums::";
// The dictionary type of dictionary arguments and results.
inline constexpr std::string_view dictionary_type = "::gd::Dictionary::Map<::gd::Any, ::gd::Any>";

class TypeMapper {
public:
    // Math values become the library's types where `build_configuration` lays them out as the
    // library does (single-precision reals); otherwise they keep the raw layouts.
    explicit TypeMapper(const Description& description,
                        std::string_view build_configuration = "float_64");

    // The library math types the mapping uses, with the size the configuration gives each.
    const std::vector<std::pair<std::string, std::int64_t>>& library_math() const noexcept {
        return library_math_;
    }

    // The size in bytes of one component of a math value ("Vector3": 4 or 8), 0 for others;
    // `integer` tells whether the components are integers.
    std::int64_t component_size(std::string_view builtin, bool& integer) const;

    // Throws DescriptionError naming path when the type is not one the description knows.
    CppType map(const TypeRef& type, Position position, const std::string& path) const;

    // The engine's variant type number of a type as a virtual receives or gives it (Nil for
    // Variant, Object for every class, Int for enums and bitfields), or -1 for a raw pointer,
    // which has no variant form. Throws DescriptionError naming path for an unknown type.
    int variant_type(const TypeRef& type, const std::string& path) const;

    // The engine classes a type names (an object, a typed array's element, an enum's owner).
    void referenced_classes(const std::string& type, std::set<std::string>& out) const;

    // The class whose enum a type names ("enum::Node.ProcessMode" -> "Node"), or empty.
    std::string enum_owner(std::string_view type) const;

    // The C++ spelling of a field type in a native structure's format, or empty when unknown.
    std::string native_field_type(std::string_view type) const;

    // The C++ name of an enum given as "Class.Enum" or "Enum" (global or builtin).
    std::string enum_name(std::string_view qualified, const std::string& path) const;

    static std::string FlatName(std::string_view dotted); // "Variant.Type" -> "Variant_Type"

private:
    std::string pointer_type(std::string_view type, const std::string& path) const;
    // The element type of the library array a typed array of `element` becomes.
    std::string ArrayElement(std::string_view element, Position position,
                             const std::string& path) const;

    const Description& description_;
    std::set<std::string, std::less<>> global_enums_;
    std::vector<std::pair<std::string, std::int64_t>> library_math_;
    std::map<std::string, std::int64_t, std::less<>> sizes_;
};

// Identifier escapes for C++ keywords and names the wrappers keep for themselves.
std::string SafeIdentifier(std::string_view name);

} // namespace bindgen
