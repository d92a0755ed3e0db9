// How C++ values map to JSON: one codec per type, and record descriptions built from field lists.
#pragma once

#include "internal/json/time.h"
#include "internal/json/writer.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace gd::json {

enum class Shape : std::uint8_t { Scalar, Record, List, Map, Reference };

// Why a JSON value could not be stored in a field.
enum class Problem : std::uint8_t { None, WrongType, OutOfRange, Invalid };

// Reads and writes values of one C++ type, reached through untyped pointers so that one reader
// and one writer serve every record.
class Codec {
public:
    Codec(Shape shape, std::string_view type_name) noexcept
        : shape_(shape), type_name_(type_name) {}
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;
    virtual ~Codec() = default;

    Shape shape() const noexcept { return shape_; }
    // The type as error messages name it ("int64", "string", a record's name).
    std::string_view type_name() const noexcept { return type_name_; }

    virtual void Write(const void* value, Writer& out) const = 0;
    // Whether a field marked omit-empty leaves this value out: false, 0, empty text, an empty
    // list or map, an absent reference. Records and times are never empty.
    virtual bool IsEmpty(const void* value) const = 0;

private:
    Shape shape_;
    std::string_view type_name_;
};

// Text, numbers, booleans and times. A JSON null leaves a scalar as it was.
class ScalarCodec : public Codec {
public:
    using Codec::Codec;
    virtual Problem ReadBool(void*, bool) const { return Problem::WrongType; }
    virtual Problem ReadInteger(void*, std::int64_t) const { return Problem::WrongType; }
    virtual Problem ReadUnsigned(void*, std::uint64_t) const { return Problem::WrongType; }
    // `literal` is the number exactly as the text had it, so floats are rounded only once.
    virtual Problem ReadFloat(void*, std::string_view) const { return Problem::WrongType; }
    virtual Problem ReadString(void*, std::string&&) const { return Problem::WrongType; }
};

class ListCodec : public Codec {
public:
    ListCodec(std::string_view type_name, const Codec& element) noexcept
        : Codec(Shape::List, type_name), element_(element) {}
    const Codec& element() const noexcept { return element_; }
    virtual void Clear(void* list) const = 0;
    // Adds a zero element and returns it.
    virtual void* Append(void* list) const = 0;
    // Takes the last element off again (one that could not be read).
    virtual void RemoveLast(void* list) const = 0;

private:
    const Codec& element_;
};

class MapCodec : public Codec {
public:
    MapCodec(std::string_view type_name, const Codec& value) noexcept
        : Codec(Shape::Map, type_name), value_(value) {}
    const Codec& value() const noexcept { return value_; }
    virtual void Clear(void* map) const = 0;
    // The entry under `key`, made fresh (zero) even when the key was there before.
    virtual void* Insert(void* map, std::string&& key) const = 0;

private:
    const Codec& value_;
};

class ReferenceCodec : public Codec {
public:
    ReferenceCodec(std::string_view type_name, const Codec& target) noexcept
        : Codec(Shape::Reference, type_name), target_(target) {}
    const Codec& target() const noexcept { return target_; }
    virtual void Reset(void* reference) const = 0;
    // Points the reference at a new zero value and returns that value. A reference read from
    // JSON never changes a record that others may share.
    virtual void* Make(void* reference) const = 0;

private:
    const Codec& target_;
};

// One field of a record: its JSON key, where it sits in the record and how it is coded.
struct FieldInfo {
    std::string_view key;
    std::size_t offset;
    const Codec* codec;
    bool omit_empty;

    void* Address(void* record) const noexcept { return static_cast<char*>(record) + offset; }
    const void* Address(const void* record) const noexcept {
        return static_cast<const char*>(record) + offset;
    }
};

class RecordCodec : public Codec {
public:
    RecordCodec(std::string_view type_name, std::vector<FieldInfo> fields)
        : Codec(Shape::Record, type_name), fields_(std::move(fields)) {}

    const std::vector<FieldInfo>& fields() const noexcept { return fields_; }
    // The field a JSON key names: the exact key if one matches, else the first that matches
    // when ASCII letter case is ignored; null for keys the record does not have.
    const FieldInfo* Find(std::string_view key) const noexcept;

    void Write(const void* value, Writer& out) const override;
    bool IsEmpty(const void*) const override { return false; }

private:
    std::vector<FieldInfo> fields_;
};

enum class Omit : std::uint8_t { Never, WhenEmpty };

template <typename T>
struct CodecFor;

template <typename T>
concept Coded = requires {
    { CodecFor<T>::Get() } -> std::convertible_to<const Codec&>;
};

template <typename T>
const Codec& CodecOf() {
    return CodecFor<T>::Get();
}

// The field list a record's describe() returns: keys in the order they are written. Records the
// engine also sees list their fields once in gd::Fields (variant/record.h) instead, which gives
// their JSON keys and omit rules to this codec and their engine keys to the variant conversion.
template <typename Record>
class Fields {
public:
    explicit Fields(std::string_view name) : name_(name) {}

    template <typename Member, typename Owner>
    requires std::is_base_of_v<Owner, Record> || std::is_same_v<Owner, Record> Fields&
    Add(std::string_view key, Member Owner::*member, Omit omit = Omit::Never) {
        static_assert(Coded<Member>, "no JSON codec for this member type");
        // The member's place, measured once on a real record so that members of base records
        // are found as well.
        const Record sample{};
        const Owner& owner = sample;
        const std::size_t offset =
            static_cast<std::size_t>(reinterpret_cast<const char*>(&(owner.*member)) -
                                     reinterpret_cast<const char*>(&sample));
        fields_.push_back({key, offset, &CodecOf<Member>(), omit == Omit::WhenEmpty});
        return *this;
    }

    std::string_view name() const noexcept { return name_; }
    std::vector<FieldInfo> Take() && { return std::move(fields_); }

private:
    std::string_view name_;
    std::vector<FieldInfo> fields_;
};

// A record takes part by offering `static gd::json::Fields<R> describe()`.
template <typename T>
concept Described = requires {
    { T::describe() } -> std::same_as<Fields<T>>;
};

// ---- codecs of the standard types -------------------------------------------------------

template <>
struct CodecFor<std::string> {
    static const ScalarCodec& Get();
};
template <>
struct CodecFor<bool> {
    static const ScalarCodec& Get();
};
template <>
struct CodecFor<float> {
    static const ScalarCodec& Get();
};
template <>
struct CodecFor<double> {
    static const ScalarCodec& Get();
};
template <>
struct CodecFor<Time> {
    static const ScalarCodec& Get();
};

namespace detail {

template <typename Integer>
constexpr std::string_view IntegerName() {
    constexpr bool is_signed = std::is_signed_v<Integer>;
    switch (sizeof(Integer)) {
    case 1:
        return is_signed ? "int8" : "uint8";
    case 2:
        return is_signed ? "int16" : "uint16";
    case 4:
        return is_signed ? "int32" : "uint32";
    default:
        return is_signed ? "int64" : "uint64";
    }
}

// Integers are taken only from JSON integers, range-checked, never through a double.
template <typename Integer>
class IntegerCodec final : public ScalarCodec {
public:
    IntegerCodec() noexcept : ScalarCodec(Shape::Scalar, IntegerName<Integer>()) {}

    Problem ReadInteger(void* value, std::int64_t number) const override {
        if constexpr (std::is_signed_v<Integer>) {
            if (number < std::numeric_limits<Integer>::min() ||
                number > std::numeric_limits<Integer>::max()) {
                return Problem::OutOfRange;
            }
        } else {
            if (number < 0 ||
                static_cast<std::uint64_t>(number) > std::numeric_limits<Integer>::max()) {
                return Problem::OutOfRange;
            }
        }
        *static_cast<Integer*>(value) = static_cast<Integer>(number);
        return Problem::None;
    }
    Problem ReadUnsigned(void* value, std::uint64_t number) const override {
        if (number > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())) {
            return Problem::OutOfRange;
        }
        *static_cast<Integer*>(value) = static_cast<Integer>(number);
        return Problem::None;
    }
    // A fraction or an exponent is not an integer; digits beyond 64 bits arrive here too.
    Problem ReadFloat(void*, std::string_view literal) const override {
        return literal.find_first_of(".eE") == std::string_view::npos ? Problem::OutOfRange
                                                                      : Problem::WrongType;
    }
    void Write(const void* value, Writer& out) const override {
        const Integer number = *static_cast<const Integer*>(value);
        if constexpr (std::is_signed_v<Integer>) {
            out.Integer(number);
        } else {
            out.Unsigned(number);
        }
    }
    bool IsEmpty(const void* value) const override {
        return *static_cast<const Integer*>(value) == 0;
    }
};

template <typename Element>
class VectorCodec final : public ListCodec {
public:
    VectorCodec() : ListCodec("list", CodecOf<Element>()) {}
    void Clear(void* list) const override { static_cast<std::vector<Element>*>(list)->clear(); }
    void* Append(void* list) const override {
        return &static_cast<std::vector<Element>*>(list)->emplace_back();
    }
    void RemoveLast(void* list) const override {
        auto& elements = *static_cast<std::vector<Element>*>(list);
        if (!elements.empty()) {
            elements.pop_back();
        }
    }
    void Write(const void* value, Writer& out) const override {
        out.BeginArray();
        for (const Element& element : *static_cast<const std::vector<Element>*>(value)) {
            this->element().Write(&element, out);
        }
        out.EndArray();
    }
    bool IsEmpty(const void* value) const override {
        return static_cast<const std::vector<Element>*>(value)->empty();
    }
};

template <typename Value, typename Compare, typename Allocator>
class StringMapCodec final : public MapCodec {
    using Map = std::map<std::string, Value, Compare, Allocator>;

public:
    StringMapCodec() : MapCodec("map", CodecOf<Value>()) {}
    void Clear(void* map) const override { static_cast<Map*>(map)->clear(); }
    void* Insert(void* map, std::string&& key) const override {
        Value& entry = (*static_cast<Map*>(map))[std::move(key)];
        entry = Value{};
        return &entry;
    }
    // Keys come out in byte order, as std::map keeps them.
    void Write(const void* value, Writer& out) const override {
        out.BeginObject();
        for (const auto& [key, entry] : *static_cast<const Map*>(value)) {
            out.Key(key);
            this->value().Write(&entry, out);
        }
        out.EndObject();
    }
    bool IsEmpty(const void* value) const override {
        return static_cast<const Map*>(value)->empty();
    }
};

template <typename Target>
class SharedCodec final : public ReferenceCodec {
public:
    SharedCodec() : ReferenceCodec("reference", CodecOf<Target>()) {}
    void Reset(void* reference) const override {
        static_cast<std::shared_ptr<Target>*>(reference)->reset();
    }
    void* Make(void* reference) const override {
        auto& pointer = *static_cast<std::shared_ptr<Target>*>(reference);
        pointer = std::make_shared<Target>();
        return pointer.get();
    }
    void Write(const void* value, Writer& out) const override {
        const auto& pointer = *static_cast<const std::shared_ptr<Target>*>(value);
        if (pointer == nullptr) {
            out.Null();
        } else {
            target().Write(pointer.get(), out);
        }
    }
    bool IsEmpty(const void* value) const override {
        return *static_cast<const std::shared_ptr<Target>*>(value) == nullptr;
    }
};

} // namespace detail

template <typename Integer>
requires std::integral<Integer> &&
    (!std::same_as<Integer, bool>)&&(!std::same_as<Integer, char>)struct CodecFor<Integer> {
    static const ScalarCodec& Get() {
        static const detail::IntegerCodec<Integer> codec;
        return codec;
    }
};

// Containers are coded when what they hold is, so Coded never promises a codec it cannot build.
template <Coded Element>
struct CodecFor<std::vector<Element>> {
    static const ListCodec& Get() {
        static const detail::VectorCodec<Element> codec;
        return codec;
    }
};

template <Coded Value, typename Compare, typename Allocator>
struct CodecFor<std::map<std::string, Value, Compare, Allocator>> {
    static const MapCodec& Get() {
        static const detail::StringMapCodec<Value, Compare, Allocator> codec;
        return codec;
    }
};

template <Coded Target>
struct CodecFor<std::shared_ptr<Target>> {
    static const ReferenceCodec& Get() {
        static const detail::SharedCodec<Target> codec;
        return codec;
    }
};

template <Described Record>
struct CodecFor<Record> {
    static const RecordCodec& Get() {
        static const RecordCodec codec = [] {
            Fields<Record> fields = Record::describe();
            const std::string_view name = fields.name();
            return RecordCodec(name, std::move(fields).Take());
        }();
        return codec;
    }
};

} // namespace gd::json
