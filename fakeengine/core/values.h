// The engine's builtin values as the stand-in lays them out: the 24-byte variant, strings,
// interned names, node paths, arrays, dictionaries, packed arrays, callables and signals.
#pragma once

#include "core/tracker.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fakeengine {

enum VariantType : std::uint32_t {
    Nil,
    Bool,
    Int,
    Float,
    StringType,
    Vector2,
    Vector2i,
    Rect2,
    Rect2i,
    Vector3,
    Vector3i,
    Transform2D,
    Vector4,
    Vector4i,
    Plane,
    Quaternion,
    AABB,
    Basis,
    Transform3D,
    Projection,
    Color,
    StringNameType,
    NodePathType,
    RID,
    ObjectType,
    CallableType,
    SignalType,
    DictionaryType,
    ArrayType,
    PackedByteArray,
    PackedInt32Array,
    PackedInt64Array,
    PackedFloat32Array,
    PackedFloat64Array,
    PackedStringArray,
    PackedVector2Array,
    PackedVector3Array,
    PackedColorArray,
    PackedVector4Array,
    VariantTypeCount,
};

std::string_view variant_type_name(std::uint32_t type) noexcept;
// -1 when no type has that name.
int variant_type_from_name(std::string_view name) noexcept;
// Size of the native value of a type (float_64 layout), 0 for Nil and unknown types.
std::size_t native_size(std::uint32_t type) noexcept;

class Object;

// The engine's variant: the type number first, the payload at offset 8.
struct Variant {
    std::uint32_t type = Nil;
    std::uint32_t padding = 0;
    alignas(8) unsigned char data[16] = {};

    template <class T>
    T& as() noexcept {
        static_assert(sizeof(T) <= 16);
        return *reinterpret_cast<T*>(data);
    }
    template <class T>
    const T& as() const noexcept {
        static_assert(sizeof(T) <= 16);
        return *reinterpret_cast<const T*>(data);
    }
};
static_assert(sizeof(Variant) == 24);

// Object payload of a variant, as the engine keeps it: the id first, then the pointer.
struct ObjectSlot {
    std::uint64_t id;
    Object* object;
};

// Values larger than 16 bytes live out of line, boxed and tracked like every other value.
struct BoxedValue final : Tracked {
    BoxedValue(std::uint32_t type, const void* bytes) : type(type) {
        std::memcpy(data, bytes, native_size(type));
    }
    std::string_view kind() const noexcept override { return "boxed variant payload"; }
    std::string describe() const override;
    std::uint32_t type;
    alignas(8) unsigned char data[64] = {};
};

struct StringData final : Tracked {
    explicit StringData(std::u32string text) : text(std::move(text)) {}
    std::string_view kind() const noexcept override { return "String"; }
    std::string describe() const override;
    std::u32string text;
};

// An interned name. Entries live as long as the engine, so a stale name is recognised by its
// reference count reaching zero.
struct NameEntry {
    std::u32string text;
    std::string utf8;
    std::int64_t references = 0;
    std::int64_t static_references = 0;
};

class NameTable {
public:
    NameEntry* intern(std::u32string_view text, bool is_static);
    // The entry behind a StringName value, after checking it is alive. Null values are the
    // empty name and give null without a failure.
    NameEntry* check(const void* value, std::string_view function, bool* valid = nullptr,
                     bool destroying = false);
    void reference(NameEntry* entry);
    void release(NameEntry* entry, std::string_view function);
    // How many StringName values were ever made (each a reference taken, by interning or copy).
    std::size_t made() const;
    std::vector<std::string> leaks() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::u32string, std::unique_ptr<NameEntry>> by_text_;
    std::unordered_map<const void*, NameEntry*> by_address_;
    std::size_t made_ = 0;
};

struct NodePathData final : Tracked {
    explicit NodePathData(std::u32string path) : path(std::move(path)) {}
    std::string_view kind() const noexcept override { return "NodePath"; }
    std::string describe() const override;
    std::u32string path;
};

struct ArrayShared {
    std::vector<Variant> elements;
    bool read_only = false;
    std::uint32_t element_type = Nil;
    std::u32string element_class;
};

// One Array value. Copies share the elements, as the engine's arrays do, but each copy is its
// own tracked value.
struct ArrayValue final : Tracked {
    explicit ArrayValue(std::shared_ptr<ArrayShared> shared) : shared(std::move(shared)) {}
    std::string_view kind() const noexcept override { return "Array"; }
    std::string describe() const override;
    std::shared_ptr<ArrayShared> shared;
};

struct DictionaryShared {
    std::vector<std::pair<Variant, Variant>> entries; // insertion order
    bool read_only = false;
    Variant* find(const Variant& key);
};

struct DictionaryValue final : Tracked {
    explicit DictionaryValue(std::shared_ptr<DictionaryShared> shared)
        : shared(std::move(shared)) {}
    std::string_view kind() const noexcept override { return "Dictionary"; }
    std::string describe() const override;
    std::shared_ptr<DictionaryShared> shared;
};

// A packed array: elements of one native type, copied on copy like the engine's.
struct PackedData final : Tracked {
    PackedData(std::uint32_t type, std::size_t element_size)
        : type(type), element_size(element_size) {}
    std::string_view kind() const noexcept override { return variant_type_name(type); }
    std::string describe() const override;
    std::size_t size() const noexcept { return bytes.size() / element_size; }
    void* at(std::size_t index) noexcept { return bytes.data() + index * element_size; }
    std::uint32_t type;
    std::size_t element_size;
    std::vector<unsigned char> bytes; // for PackedStringArray: one String value per element
};

// The 16-byte layout of packed arrays, callables and signals: the payload pointer second for
// packed arrays (the engine's write proxy comes first), first for the others.
struct PackedValue {
    void* reserved = nullptr;
    PackedData* data = nullptr;
};
static_assert(sizeof(PackedValue) == 16);

// The custom-callable record as the library hands it over (88 bytes).
struct CustomCallableRecord {
    void* userdata;
    void* token;
    std::uint64_t object_id;
    void (*call)(void*, const void* const*, std::int64_t, void*, void*);
    std::uint8_t (*is_valid)(void*);
    void (*free)(void*);
    std::uint32_t (*hash)(void*);
    std::uint8_t (*equal)(void*, void*);
    std::uint8_t (*less_than)(void*, void*);
    void (*to_string)(void*, std::uint8_t*, void*);
    std::int64_t (*argument_count)(void*, std::uint8_t*);
};
static_assert(sizeof(CustomCallableRecord) == 88);

struct CallableShared {
    bool custom = false;
    CustomCallableRecord record{};
    std::uint64_t object_id = 0;
    NameEntry* method = nullptr; // holds one reference while the callable lives
    // A bound callable (bind, bindv): the unbound callable it calls and its own copies of the
    // bound arguments, passed after the call's own. Binding a bound callable binds its target.
    std::shared_ptr<CallableShared> target;
    std::vector<Variant> bound;
};

struct CallableValue final : Tracked {
    explicit CallableValue(std::shared_ptr<CallableShared> shared) : shared(std::move(shared)) {}
    std::string_view kind() const noexcept override { return "Callable"; }
    std::string describe() const override;
    std::shared_ptr<CallableShared> shared;
};

struct SignalValue final : Tracked {
    SignalValue(std::uint64_t object_id, NameEntry* name) : object_id(object_id), name(name) {}
    std::string_view kind() const noexcept override { return "Signal"; }
    std::string describe() const override;
    std::uint64_t object_id;
    NameEntry* name; // holds one reference
};

struct TwoWords {
    void* first = nullptr;
    std::uint64_t second = 0;
};
static_assert(sizeof(TwoWords) == 16);

// Text conversions used by every value kind.
std::u32string from_utf8(std::string_view text);
std::string to_utf8(std::u32string_view text);
std::string quote_text(std::u32string_view text);

// Loads and stores at the addresses pointer calls hand over, which need not be aligned.
template <class T>
T read(const void* address) noexcept {
    T value;
    std::memcpy(&value, address, sizeof value);
    return value;
}
template <class T>
void write(void* address, const T& value) noexcept {
    std::memcpy(address, &value, sizeof value);
}
template <class T>
T* read_pointer(const void* address) noexcept {
    return read<T*>(address);
}
inline void write_pointer(void* address, const void* pointer) noexcept {
    write(address, pointer);
}

} // namespace fakeengine
