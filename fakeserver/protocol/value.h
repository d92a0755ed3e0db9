// Values on the wire in the engine's binary serialization, held in a plain tree that neither the
// stand-in engine's variants nor the library's values are needed for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakeserver::protocol {

// The engine's variant type numbers.
enum class Type : std::uint32_t {
    Nil = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    Vector2 = 5,
    Vector2i = 6,
    Rect2 = 7,
    Rect2i = 8,
    Vector3 = 9,
    Vector3i = 10,
    Transform2D = 11,
    Vector4 = 12,
    Vector4i = 13,
    Plane = 14,
    Quaternion = 15,
    AABB = 16,
    Basis = 17,
    Transform3D = 18,
    Projection = 19,
    Color = 20,
    StringName = 21,
    NodePath = 22,
    RID = 23,
    Object = 24,
    Callable = 25,
    Signal = 26,
    Dictionary = 27,
    Array = 28,
    PackedByteArray = 29,
    PackedInt32Array = 30,
    PackedInt64Array = 31,
    PackedFloat32Array = 32,
    PackedFloat64Array = 33,
    PackedStringArray = 34,
    PackedVector2Array = 35,
    PackedVector3Array = 36,
    PackedColorArray = 37,
    PackedVector4Array = 38,
};

// Nested arrays and dictionaries deeper than this are refused on both sides.
inline constexpr int max_depth = 8;

struct Value {
    Type type = Type::Nil;
    bool boolean = false;
    std::int64_t integer = 0;           // Int, RID
    double real = 0;                    // Float
    std::string text;                   // String, StringName, NodePath (its text form)
    std::vector<double> reals;          // the components of float math types, packed float arrays
    std::vector<std::int64_t> integers; // integer vectors, packed integer arrays
    std::vector<std::uint8_t> bytes;    // PackedByteArray
    std::vector<std::string> texts;     // PackedStringArray
    std::vector<Value> items;           // Array
    std::vector<std::pair<Value, Value>> entries; // Dictionary, in order

    friend bool operator==(const Value&, const Value&) = default;

    static Value nil() { return {}; }
    static Value from_bool(bool value);
    static Value from_int(std::int64_t value);
    static Value from_float(double value);
    static Value from_string(std::string value, Type type = Type::String);
    static Value from_reals(Type type, std::vector<double> components);
    static Value from_integers(Type type, std::vector<std::int64_t> components);
    static Value from_bytes(std::vector<std::uint8_t> bytes);
    static Value from_array(std::vector<Value> items);
};

// Number of float components of a float math type (Vector2 .. Color), 0 for any other type.
std::size_t real_components(Type type) noexcept;
// Number of integer components of Vector2i, Rect2i, Vector3i, Vector4i; 0 otherwise.
std::size_t integer_components(Type type) noexcept;
std::string_view type_name(Type type) noexcept;

// Appends the encoding; false (nothing appended) for values the wire cannot carry: objects,
// callables, signals, nesting beyond max_depth, or components that do not match the type.
bool encode(const Value& value, std::vector<std::uint8_t>& out);
// The same for a value nested `depth` containers deep, so its own nesting counts from there.
bool encode_nested(const Value& value, std::vector<std::uint8_t>& out, int depth);
// Writes a container's header: its type and element (or entry) count.
void encode_container_header(Type type, std::size_t count, std::vector<std::uint8_t>& out);
// Writes a NodePath, String or StringName from its text, as encode() writes such a value.
bool encode_text(Type type, std::string_view text, std::vector<std::uint8_t>& out);

struct Decoded {
    Value value;
    std::size_t size = 0; // bytes consumed
};
// Reads one value at the start of `data`; an error text for anything malformed, short, too deep
// or of a type the wire refuses. Never reads past `data`.
struct DecodeResult {
    std::optional<Decoded> decoded;
    std::string error;
};
DecodeResult decode(std::span<const std::uint8_t> data);

// Reads values one after another from a buffer, for a decoder that knows the shape it expects.
// Each read either takes exactly what decode() would take for that value or fails (a value of
// another type included) without saying why; the caller then decodes the general way for the
// reason. Never reads past the buffer.
class FieldReader {
public:
    explicit FieldReader(std::span<const std::uint8_t> data) : data_(data) {}
    // An Array or Dictionary header; the count is bounded by the bytes left, as decode() bounds it.
    bool container(Type type, std::uint32_t& count);
    bool integer(std::int64_t& out);
    // A String, StringName or NodePath (`type`) into its text form.
    bool text(Type type, std::string& out);
    // Any value, nested `depth` containers deep.
    bool value(Value& out, int depth);
    std::size_t offset() const noexcept { return offset_; }
    bool at_end() const noexcept { return offset_ == data_.size(); }

private:
    std::span<const std::uint8_t> data_;
    std::size_t offset_ = 0;
};

// A short readable form for logs: 12, "text", [1, 2], {"a": 1}, (1, 2, 3).
std::string describe(const Value& value);

} // namespace fakeserver::protocol
