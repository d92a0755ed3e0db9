// The engine API description the stand-in serves: classes, methods with hashes, properties,
// signals, enums, singletons, builtin methods and utility functions, read from the JSON file.
// Every hash is computed from the signature served, as the engine computes it; the numbers the
// file states are only kept to name a disagreement.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace fakeengine {

// How a value of a described type crosses a pointer call, read once from the type text so that a
// call does not parse the text again: as a variant, an integer, a float, a bool, a builtin
// value of the variant type `builtin`, or an object pointer.
struct PointerForm {
    enum Kind : std::uint8_t { None, Variant, Integer, Real, Boolean, Builtin, Object };
    Kind kind = None;
    std::uint32_t builtin = 0;
};

// The form of the description's type text; an empty text (no value) is None.
PointerForm pointer_form_of(std::string_view type) noexcept;

struct ApiArgument {
    std::string name;
    std::string type; // the description's type text ("int", "String", "Node", "enum::...")
    bool has_default = false;
    std::string default_value; // as the description prints it, when has_default
    PointerForm form;          // of `type`
};

struct ApiMethod {
    std::string name;
    std::uint32_t hash = 0;        // the engine's hash of the signature below
    std::uint32_t stated_hash = 0; // the number the description gives, 0 for none
    std::vector<ApiArgument> arguments;
    std::string return_type; // empty for none
    PointerForm return_form; // of `return_type`
    bool is_vararg = false;
    bool is_static = false;
    bool is_virtual = false;
    bool is_const = false;
    std::size_t required_arguments() const noexcept;
};

struct ApiProperty {
    std::string name;
    std::string type;
    std::string getter;
    std::string setter;
    int index = -1;
};

struct ApiClass {
    std::string name;
    std::string inherits;
    std::string api_type;
    bool is_refcounted = false;
    bool is_instantiable = false;
    std::vector<ApiMethod> methods;
    std::vector<ApiProperty> properties;
    std::vector<std::string> signals;
    std::map<std::string, std::int64_t> constants; // enum values and integer constants
};

struct ApiBuiltinMethod {
    std::string type;
    std::string name;
    std::uint32_t hash = 0; // the engine's hash of the builtin method's signature
    std::size_t argument_count = 0;
    bool is_vararg = false; // the count is then the caller's, each argument a Variant
};

class Api {
public:
    // Reads the description; on failure (including a signature whose hash cannot be computed)
    // gives an error text naming the place.
    std::string load(const std::string& path);

    const ApiClass* find_class(std::string_view name) const;
    const ApiMethod* find_method(const ApiClass& start, std::string_view name) const;
    const std::vector<std::string>& singletons() const noexcept { return singletons_; }
    const ApiBuiltinMethod* find_builtin(std::string_view type, std::string_view name) const;
    // Hash of a utility function, when the description lists it.
    const ApiMethod* find_utility(std::string_view name) const;
    const nlohmann::json& document() const noexcept { return document_; }
    bool loaded() const noexcept { return !document_.is_null(); }

private:
    nlohmann::json document_;
    std::map<std::string, std::unique_ptr<ApiClass>, std::less<>> classes_;
    std::map<std::string, ApiBuiltinMethod, std::less<>> builtins_; // "type.name"
    std::map<std::string, ApiMethod, std::less<>> utilities_;
    std::vector<std::string> singletons_;
};

} // namespace fakeengine
