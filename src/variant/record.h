// Records: the one list of a record's fields that its engine dictionary, its JSON codec and its
// variant conversion all read, so the file, the message and the inspector cannot name a member
// differently:
//
//     struct Hit {
//         gd::Vector3 Position;
//         std::int64_t Collider = 0;
//         std::string Note;
//         static gd::Fields<Hit> describe() {
//             return gd::Fields<Hit>()
//                 .Add("Position", &Hit::Position, "position")   // engine key "position"
//                 .Add("Collider", &Hit::Collider)               // engine key "Collider"
//                 .Add("note", &Hit::Note, gd::Omit::WhenEmpty);
//         }
//     };
//
// The first text is the member's JSON key and, unless an engine key follows, its engine key too.
// Records the engine never sees list their fields in gd::json::Fields (internal/json), which
// needs no engine. A record whose header many sources include declares describe() there and
// defines it in its own source, so its list and the handlers it picks are compiled once.
#pragma once

#include "internal/convert/convert.h"
#include "internal/json/codec.h"

#include <cstddef>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace gd {

// When a field is left out of the record's JSON.
using Omit = json::Omit;

namespace detail {

// One field as the walks over a record read it, with the record's type taken away: the member is
// found by its place in the record, and its handlers depend on the member's type alone, so every
// record with a member of one type shares them and the walks are compiled once (record.cpp).
struct RecordField {
    // The engine key.
    std::string_view key;
    std::size_t offset;
    // Writes the member into an entry that holds Nil.
    void (*put)(const void* member, convert::Raw* entry);
    // Reads the member from an entry (borrowed); the key names the entry in a refusal.
    Result<void> (*take)(void* member, const convert::Raw& entry, std::string_view key);
    std::shared_ptr<const convert::detail::KeyMemo> memo;
};

// The JSON side of a field: its key, its place in the record, and how it is coded.
struct RecordJsonField {
    std::string_view key;
    std::size_t offset;
    const json::Codec& (*codec)();
    bool omit_empty;
};

// A record's fields apart from its type; gd::Fields<T> below fills one for each record.
class RecordFields {
public:
    explicit RecordFields(std::string_view name) noexcept : name_(name) {}

    void MakeExact();
    // `codec` is null for a member JSON has no form for.
    void AddField(std::string_view name, std::string_view engine_name, std::size_t offset,
                  decltype(RecordField::put) put, decltype(RecordField::take) take,
                  const json::Codec& (*codec)(), bool omit_empty);

    const std::vector<RecordField>& List() const noexcept { return fields_; }
    bool IsExact() const noexcept { return exact_; }
    std::string_view name() const noexcept { return name_; }
    const std::vector<RecordJsonField>& Json() const noexcept { return json_; }
    std::string_view WithoutJson() const noexcept { return without_json_; }

    // The record at `record` as a new Dictionary under its fields' engine keys.
    convert::Owned Put(const void* record) const;
    // Fills `record`, a zero record, from a Dictionary (or, unless exact, an object's
    // properties); `name` and `where` name the record and the read in a refusal.
    Result<void> Take(void* record, const convert::Raw& raw, std::string_view name,
                      std::source_location where) const;
    // The record's JSON codec; aborts when a member has no JSON form.
    json::RecordCodec MakeCodec() const;

private:
    std::string_view name_;
    std::vector<RecordField> fields_;
    std::vector<RecordJsonField> json_;
    std::string_view without_json_;
    bool exact_ = false;
};

template <typename M>
void PutMember(const void* member, convert::Raw* entry) {
    const M& value = *static_cast<const M*>(member);
    if constexpr (convert::detail::DirectElement<M>) {
        const auto native = convert::detail::Direct<M>::ToEngine(value);
        convert::WriteNative(convert::detail::Direct<M>::type, entry, &native);
    } else {
        *entry = convert::Traits<M>::Put(value).release();
    }
}

// What the general value conversions give.
template <typename M>
Result<void> TakeMember(void* member, const convert::Raw& entry, std::string_view) {
    if constexpr (convert::detail::DirectElement<M>) {
        typename convert::detail::Direct<M>::Native native{};
        if (convert::ReadNative(convert::detail::Direct<M>::type, &entry, &native)) {
            *static_cast<M*>(member) = convert::detail::Direct<M>::FromEngine(native);
            return {};
        }
    }
    Result<M> value = convert::Traits<M>::Take(entry);
    if (!value) {
        return std::move(value).error().Wrap();
    }
    *static_cast<M*>(member) = std::move(value).value();
    return {};
}

// Only an entry of the member's own kind.
template <typename M>
Result<void> TakeExactMember(void* member, const convert::Raw& entry, std::string_view key) {
    Result<M> value = convert::detail::TakeExact<M>(key, entry);
    if (!value) {
        return std::move(value).error();
    }
    *static_cast<M*>(member) = std::move(value).value();
    return {};
}

} // namespace detail

// A record's fields in declaration order, each with its engine key (the engine name when one is
// given, else the field's name exactly as written) and, for members JSON has a form for, its JSON
// key (the field's name) and omit rule.
//
// A record read from the engine takes what the general value conversions give (any number for a
// number, the truth of any value for a flag) unless it is Exact: then every entry must be of its
// member's kind, an integral member taking only an Int or a Float without fraction in its range,
// and anything else refuses the whole Dictionary, naming the record and the key.
template <typename T>
class Fields {
public:
    using Field = detail::RecordField;
    using JsonField = detail::RecordJsonField;

    // The record's name in JSON messages; the library's name for the type unless given.
    Fields() : fields_(gd::detail::NameOf<T>()) {}
    explicit Fields(std::string_view name) : fields_(name) {}

    // Entries read from the engine must fit their members exactly (see above). Said before the
    // first field, so every field reads by the same rule.
    Fields&& Exact() && {
        fields_.MakeExact();
        return std::move(*this);
    }

    template <convert::Convertible M>
    Fields&& Add(std::string_view name, M T::*member, std::string_view engine_name = {}) && {
        return std::move(*this).Add(name, member, Omit::Never, engine_name);
    }

    template <convert::Convertible M>
    Fields&& Add(std::string_view name, M T::*member, Omit omit,
                 std::string_view engine_name = {}) && {
        // The member's place, measured on a real record. A member's JSON codec is looked up only
        // when the record's own JSON codec is first built, so a record nested in one without a
        // JSON form costs nothing until JSON is asked of it.
        const T sample{};
        const auto offset =
            static_cast<std::size_t>(reinterpret_cast<const char*>(&(sample.*member)) -
                                     reinterpret_cast<const char*>(&sample));
        const json::Codec& (*codec)() = nullptr;
        if constexpr (json::Coded<M>) {
            codec = &json::CodecOf<M>;
        }
        fields_.AddField(name, engine_name, offset, &detail::PutMember<M>,
                         fields_.IsExact() ? &detail::TakeExactMember<M> : &detail::TakeMember<M>,
                         codec, omit == Omit::WhenEmpty);
        return std::move(*this);
    }

    const std::vector<Field>& List() const noexcept { return fields_.List(); }
    bool IsExact() const noexcept { return fields_.IsExact(); }
    // The JSON side of the same fields, and the first member JSON has no form for (empty when
    // every member has one).
    std::string_view name() const noexcept { return fields_.name(); }
    const std::vector<JsonField>& Json() const noexcept { return fields_.Json(); }
    std::string_view WithoutJson() const noexcept { return fields_.WithoutJson(); }

    // The same fields without the record's type, as the conversions and the codec walk them.
    const detail::RecordFields& Erased() const noexcept { return fields_; }

private:
    detail::RecordFields fields_;
};

// The described list, built once.
template <convert::Described T>
const Fields<T>& FieldsOf() {
    static const Fields<T> fields = T::describe();
    return fields;
}

} // namespace gd

namespace gd::json {

// The JSON codec of a record that lists its fields for the engine: the same list, so the record's
// file or message and its engine dictionary cannot disagree on a member.
template <convert::Described Record>
struct CodecFor<Record> {
    static const RecordCodec& Get() {
        static const RecordCodec codec = gd::FieldsOf<Record>().Erased().MakeCodec();
        return codec;
    }
};

} // namespace gd::json

namespace gd::convert {

// A record crosses as a Dictionary under its fields' engine keys.
template <Described T>
struct Traits<T> {
    static constexpr gd::Type type = gd::Type::Dictionary;
    static constexpr std::string_view name = gd::detail::NameOf<T>();
    static Owned Put(const T& value) {
        detail::Serve<T>();
        return FieldsOf<T>().Erased().Put(&value);
    }
    static Result<T> Take(const Raw& raw) {
        detail::Serve<T>();
        T out{};
        Result<void> read =
            FieldsOf<T>().Erased().Take(&out, raw, name, std::source_location::current());
        if (!read) {
            return std::move(read).error();
        }
        return out;
    }
};

} // namespace gd::convert
