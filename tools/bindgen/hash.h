// The engine's method hashes: what a method bind, virtual, builtin method or utility function
// is looked up with, computed from its signature as the description states it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace methodhash {

// A signature the rule cannot hash: an unknown default value form, a bad number.
class HashError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::uint32_t kSeed = 0x7F07C65;

// One step of the engine's 32-bit murmur3 and its final mix.
constexpr std::uint32_t Step(std::uint32_t value, std::uint32_t hash = kSeed) noexcept {
    value *= 0xcc9e2d51u;
    value = (value << 15) | (value >> 17);
    value *= 0x1b873593u;
    hash ^= value;
    hash = (hash << 13) | (hash >> 19);
    return hash * 5 + 0xe6546b64u;
}

constexpr std::uint32_t FinalMix(std::uint32_t hash) noexcept {
    hash ^= hash >> 16;
    hash *= 0x85ebca6bu;
    hash ^= hash >> 13;
    hash *= 0xc2b2ae35u;
    hash ^= hash >> 16;
    return hash;
}

// The engine's hash of a text (as String and StringName hash it), over code points of UTF-8.
std::uint32_t TextHash(std::string_view utf8) noexcept;

// The 64-bit-to-32-bit integer hash the engine uses for ints.
std::uint32_t IntegerHash(std::uint64_t value) noexcept;

// The engine's float hashes: +0/-0 and every NaN hash alike.
std::uint32_t DoubleHash(double value, std::uint32_t hash = kSeed) noexcept;
std::uint32_t FloatHash(float value, std::uint32_t hash = kSeed) noexcept;

// The engine's variant type names, indexed by their type numbers (part of its ABI).
std::span<const std::string_view> VariantTypeNames() noexcept;
// The type number of a builtin type name ("Nil" is 0), if it is one.
std::optional<std::uint32_t> BuiltinType(std::string_view name) noexcept;

// How a description type text reaches the hash: its variant type and, for engine classes,
// enums and bitfields, the class name. Pointer types travel as int.
struct HashedType {
    std::uint32_t variant_type = 0;
    std::string class_name; // empty for none
};
HashedType DescribeType(std::string_view type);

// Whether vector components of default values are single (the engine's usual build) or
// double precision.
enum class Precision { Single, Double };

// The engine's variant hash of a default value as the description prints it ("0", "1.0",
// "&\"\"", "Vector3(0, 1, 0)", "[]", ...). Throws HashError for a form it does not know.
std::uint32_t DefaultValueHash(std::string_view text, Precision precision = Precision::Single);

struct Signature {
    std::optional<std::string> return_type; // none when the method returns nothing
    std::vector<std::string> argument_types;
    std::vector<std::string> default_values; // of the trailing arguments that have one, in order
    bool is_const = false;
    bool is_vararg = false;
    bool is_static = false;
};

// Class methods, ordinary and virtual. Throws HashError for a default value it cannot hash.
std::uint32_t ClassMethodHash(const Signature& signature, Precision precision = Precision::Single);

// Methods of builtin types (String, Array, ...): types only, no class names or defaults.
std::uint32_t BuiltinMethodHash(const Signature& signature);

// Utility functions (print, push_error, ...).
std::uint32_t UtilityFunctionHash(const Signature& signature);

} // namespace methodhash
