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
// needs no engine.
#pragma once

#include "internal/convert/convert.h"
#include "internal/json/codec.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gd {

// When a field is left out of the record's JSON.
using Omit = json::Omit;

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
    struct Field {
        std::string_view key;
        // Writes the field into an entry that holds Nil.
        std::function<void(const T&, convert::Raw* entry)> put;
        // Reads the field from an entry (borrowed).
        std::function<Result<void>(T&, const convert::Raw& entry)> take;
        std::shared_ptr<const convert::detail::KeyMemo> memo;
    };

    // The JSON side of a field: its key, its place in the record, and how it is coded.
    struct JsonField {
        std::string_view key;
        std::size_t offset;
        const json::Codec& (*codec)();
        bool omit_empty;
    };

    // The record's name in JSON messages; the library's name for the type unless given.
    Fields() : name_(gd::detail::NameOf<T>()) {}
    explicit Fields(std::string_view name) : name_(name) {}

    // Entries read from the engine must fit their members exactly (see above). Said before the
    // first field, so every field reads by the same rule.
    Fields&& Exact() && {
        if (!fields_.empty()) {
            Fail("gd.Variant: a record is made exact before its fields are listed");
        }
        exact_ = true;
        return std::move(*this);
    }

    template <convert::Convertible M>
    Fields&& Add(std::string_view name, M T::*member, std::string_view engine_name = {}) && {
        return std::move(*this).Add(name, member, Omit::Never, engine_name);
    }

    template <convert::Convertible M>
    Fields&& Add(std::string_view name, M T::*member, Omit omit,
                 std::string_view engine_name = {}) && {
        const std::string_view key = engine_name.empty() ? name : engine_name;
        for (const Field& field : fields_) {
            if (field.key == key) {
                // Two fields under one key would leave one of them unreadable.
                Fail("gd.Variant: two fields of one record under the key " + std::string(key));
            }
        }
        if constexpr (json::Coded<M>) {
            // The member's place, measured on a real record; its codec is looked up only when the
            // record's own JSON codec is first built, so a record nested in one without a JSON
            // form costs nothing until JSON is asked of it.
            const T sample{};
            const auto offset =
                static_cast<std::size_t>(reinterpret_cast<const char*>(&(sample.*member)) -
                                         reinterpret_cast<const char*>(&sample));
            json_.push_back(JsonField{name, offset, &json::CodecOf<M>, omit == Omit::WhenEmpty});
        } else {
            // Such a record has no JSON form; its codec says which member stands in the way.
            if (without_json_.empty()) {
                without_json_ = name;
            }
        }
        fields_.push_back(
            Field{key, nullptr, nullptr, std::make_shared<convert::detail::KeyMemo>(key)});
        fields_.back().put = [member](const T& record, convert::Raw* entry) {
            if constexpr (convert::detail::DirectElement<M>) {
                const auto native = convert::detail::Direct<M>::ToEngine(record.*member);
                convert::WriteNative(convert::detail::Direct<M>::type, entry, &native);
            } else {
                *entry = convert::Traits<M>::Put(record.*member).release();
            }
        };
        if (exact_) {
            fields_.back().take = [member, key](T& record,
                                                const convert::Raw& entry) -> Result<void> {
                Result<M> value = convert::detail::TakeExact<M>(key, entry);
                if (!value) {
                    return std::move(value).error();
                }
                record.*member = std::move(value).value();
                return {};
            };
        } else {
            fields_.back().take = [member](T& record, const convert::Raw& entry) -> Result<void> {
                if constexpr (convert::detail::DirectElement<M>) {
                    typename convert::detail::Direct<M>::Native native{};
                    if (convert::ReadNative(convert::detail::Direct<M>::type, &entry, &native)) {
                        record.*member = convert::detail::Direct<M>::FromEngine(native);
                        return {};
                    }
                }
                Result<M> value = convert::Traits<M>::Take(entry);
                if (!value) {
                    return std::move(value).error().Wrap();
                }
                record.*member = std::move(value).value();
                return {};
            };
        }
        return std::move(*this);
    }

    const std::vector<Field>& List() const noexcept { return fields_; }
    bool IsExact() const noexcept { return exact_; }
    // The JSON side of the same fields, and the first member JSON has no form for (empty when
    // every member has one).
    std::string_view name() const noexcept { return name_; }
    const std::vector<JsonField>& Json() const noexcept { return json_; }
    std::string_view WithoutJson() const noexcept { return without_json_; }

private:
    std::string_view name_;
    std::vector<Field> fields_;
    std::vector<JsonField> json_;
    std::string_view without_json_;
    bool exact_ = false;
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
        static const RecordCodec codec = [] {
            const gd::Fields<Record>& fields = gd::FieldsOf<Record>();
            if (!fields.WithoutJson().empty()) {
                gd::Fail(
                    "gd.json: the record " + std::string(fields.name()) +
                    " has a member JSON has no form for: " + std::string(fields.WithoutJson()));
            }
            std::vector<FieldInfo> coded;
            coded.reserve(fields.Json().size());
            for (const auto& field : fields.Json()) {
                coded.push_back({field.key, field.offset, &field.codec(), field.omit_empty});
            }
            return RecordCodec(fields.name(), std::move(coded));
        }();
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
        const auto& fields = FieldsOf<T>().List();
        Owned dictionary = MakeEmpty(type);
        const DictionaryCursor cursor = DictionaryCursorOf(dictionary.raw());
        for (const auto& field : fields) {
            field.put(value, cursor.Slot(field.memo->Get()));
        }
        return dictionary;
    }
    static Result<T> Take(const Raw& raw) {
        detail::Serve<T>();
        const Fields<T>& fields = FieldsOf<T>();
        if (fields.IsExact()) {
            return TakeExact(raw, fields);
        }
        if (TypeOf(raw) == gd::Type::Object) {
            return TakeFromObject(raw);
        }
        return TakeOfType<T>(raw, type, name, [&]() -> Result<T> {
            return TakeEntries(raw, fields,
                               [](Error failure) { return std::move(failure.Wrap()); });
        });
    }

private:
    // Each field from the Dictionary's entry under its key; a missing key leaves the field at
    // its zero value, as Nil does. The first entry that does not fit ends the read, its error
    // passed through `refuse`.
    template <class Refuse>
    static Result<T> TakeEntries(const Raw& raw, const Fields<T>& fields, Refuse refuse) {
        Raw dictionary = raw;
        const DictionaryCursor cursor = DictionaryCursorOf(dictionary);
        T out{};
        for (const auto& field : fields.List()) {
            const Raw* entry = cursor.Peek(field.memo->Get());
            Result<void> stored = field.take(out, entry != nullptr ? *entry : Raw{});
            if (!stored) {
                return refuse(std::move(stored).error());
            }
        }
        return out;
    }

    // Nil is the zero record; anything but a Dictionary is refused, and so is the Dictionary when
    // one entry does not fit, the refusal naming the record before the entry's key. Unknown keys
    // are ignored.
    static Result<T> TakeExact(const Raw& raw, const Fields<T>& fields) {
        if (IsNil(raw)) {
            return T{};
        }
        if (TypeOf(raw) != gd::Type::Dictionary) {
            return CannotConvert(raw, name);
        }
        return TakeEntries(raw, fields, [](const Error& failure) {
            return Error(std::string(name) + "." + failure.message());
        });
    }

    // Each field from the object's property under the field's key; a property the object does
    // not have leaves the field at its zero value, as a missing key does.
    static Result<T> TakeFromObject(const Raw& object) {
        T out{};
        for (const auto& field : FieldsOf<T>().List()) {
            // A temporary of the value tables, as every value read on the way: the field may go
            // on using what it read.
            Owned read = ObjectProperty(object, field.key);
            const bool nil = IsNil(read.raw());
            const internal::Variant property =
                nil ? internal::Variant{} : internal::Variant::Own(std::move(read));
            Result<void> stored = field.take(out, nil ? Raw{} : property.Resolve());
            if (!stored) {
                Error failure = stored.error();
                return std::move(failure.Wrap());
            }
        }
        return out;
    }
};

} // namespace gd::convert
