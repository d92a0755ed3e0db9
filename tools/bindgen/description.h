// The engine's API description as the generator sees it, and its reader.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bindgen {

// A malformed description; the message starts with the JSON path of the offending value.
class DescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TypeRef {
    std::string type;
    std::string meta;
};

struct Argument {
    std::string name;
    TypeRef type;
    std::optional<std::string> default_value;
};

struct Method {
    std::string name;
    bool is_const = false;
    bool is_vararg = false;
    bool is_static = false;
    bool is_virtual = false;
    bool is_required = false;
    std::optional<std::int64_t> hash;
    std::optional<TypeRef> return_value;
    std::vector<Argument> arguments;
    std::string path; // where it sits in the description, for messages
};

struct EnumValue {
    std::string name;
    std::int64_t value = 0;
};

struct Enum {
    std::string name;
    bool is_bitfield = false;
    std::vector<EnumValue> values;
};

struct Constant {
    std::string name;
    std::int64_t value = 0;
};

struct Property {
    std::string type;
    std::string name;
    std::string setter;
    std::string getter;
    std::int64_t index = -1;
};

struct Signal {
    std::string name;
    std::vector<Argument> arguments;
};

struct Class {
    std::string name;
    std::string inherits; // empty for the root
    std::string api_type;
    bool is_refcounted = false;
    bool is_instantiable = false;
    std::vector<Constant> constants;
    std::vector<Enum> enums;
    std::vector<Method> methods;
    std::vector<Signal> signals;
    std::vector<Property> properties;
    std::string path;
};

struct BuiltinMethod {
    std::string name;
    std::string return_type; // empty for none
    bool is_vararg = false;
    bool is_const = false;
    bool is_static = false;
    std::int64_t hash = 0;
    std::vector<Argument> arguments;
};

struct Constructor {
    std::int64_t index = 0;
    std::vector<Argument> arguments;
};

struct BuiltinClass {
    std::string name;
    std::string indexing_return_type;
    bool is_keyed = false;
    bool has_destructor = false;
    std::vector<Constructor> constructors;
    std::vector<BuiltinMethod> methods;
    std::vector<Enum> enums;
};

struct UtilityFunction {
    std::string name;
    std::string return_type;
    std::string category;
    bool is_vararg = false;
    std::int64_t hash = 0;
    std::vector<Argument> arguments;
};

struct Singleton {
    std::string name;
    std::string type;
};

struct NativeStructure {
    std::string name;
    std::string format;
};

struct BuildConfiguration {
    std::string name;
    std::vector<std::pair<std::string, std::int64_t>> sizes; // in description order
};

struct Description {
    std::int64_t version_major = 0;
    std::int64_t version_minor = 0;
    std::int64_t version_patch = 0;
    std::string precision = "single"; // of the engine's real numbers: "single" or "double"
    std::vector<BuildConfiguration> build_configurations;
    std::vector<Enum> global_enums;
    std::vector<UtilityFunction> utility_functions;
    std::vector<BuiltinClass> builtin_classes;
    std::vector<Class> classes;
    std::vector<Singleton> singletons;
    std::vector<NativeStructure> native_structures;

    std::map<std::string, std::size_t, std::less<>> class_index;
    std::map<std::string, std::size_t, std::less<>> builtin_index;

    const Class* find_class(std::string_view name) const;
    const BuiltinClass* find_builtin(std::string_view name) const;
    bool is_native_structure(std::string_view name) const;
};

// Reads and checks a description: every required field present with its JSON type, names are
// identifiers, classes unique with known parents and no inheritance cycle. source names the
// input in messages.
Description ReadDescription(std::string_view text, std::string_view source);

} // namespace bindgen
