// How the description's type names become C++ types in the wrappers: the one place to change it.
#pragma once

#include "description.h"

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
};

// Names of the C++ namespaces the generated code lives in.
inline constexpr std::string_view class_namespace = "::gd::";
inline constexpr std::string_view value_namespace = "::gd::api::";
// Class enums live outside their classes so that any header can name them without the class.
inline constexpr std::string_view enum_namespace = "::gd::enums::";

class TypeMapper {
public:
    explicit TypeMapper(const Description& description);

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

    const Description& description_;
    std::set<std::string, std::less<>> global_enums_;
};

// Identifier escapes for C++ keywords and names the wrappers keep for themselves.
std::string SafeIdentifier(std::string_view name);

} // namespace bindgen
