// The walks over a record's fields: one for every record, reading the members by their place.
#include "variant/record.h"

namespace gd::detail {

namespace {

char* MemberAt(void* record, const RecordField& field) noexcept {
    return static_cast<char*>(record) + field.offset;
}

const char* MemberAt(const void* record, const RecordField& field) noexcept {
    return static_cast<const char*>(record) + field.offset;
}

} // namespace

void RecordFields::MakeExact() {
    if (!fields_.empty()) {
        Fail("gd.Variant: a record is made exact before its fields are listed");
    }
    exact_ = true;
}

void RecordFields::AddField(std::string_view name, std::string_view engine_name,
                            std::size_t offset, decltype(RecordField::put) put,
                            decltype(RecordField::take) take, const json::Codec& (*codec)(),
                            bool omit_empty) {
    const std::string_view key = engine_name.empty() ? name : engine_name;
    for (const RecordField& field : fields_) {
        if (field.key == key) {
            // Two fields under one key would leave one of them unreadable.
            Fail("gd.Variant: two fields of one record under the key " + std::string(key));
        }
    }
    if (codec != nullptr) {
        json_.push_back(RecordJsonField{name, offset, codec, omit_empty});
    } else if (without_json_.empty()) {
        // Such a record has no JSON form; its codec says which member stands in the way.
        without_json_ = name;
    }
    fields_.push_back(
        RecordField{key, offset, put, take, std::make_shared<convert::detail::KeyMemo>(key)});
}

convert::Owned RecordFields::Put(const void* record) const {
    convert::Owned dictionary = convert::MakeEmpty(gd::Type::Dictionary);
    const convert::DictionaryCursor cursor = convert::DictionaryCursorOf(dictionary.raw());
    for (const RecordField& field : fields_) {
        field.put(MemberAt(record, field), cursor.Slot(field.memo->Get()));
    }
    return dictionary;
}

Result<void> RecordFields::Take(void* record, const convert::Raw& raw, std::string_view name,
                                std::source_location where) const {
    // Nil is the zero record, which `record` already holds.
    if (convert::IsNil(raw)) {
        return {};
    }
    const gd::Type type = convert::TypeOf(raw);
    if (!exact_ && type == gd::Type::Object) {
        // Each field from the object's property under the field's key; a property the object
        // does not have leaves the field at its zero value, as a missing key does.
        for (const RecordField& field : fields_) {
            // A temporary of the value tables, as every value read on the way: the field may go
            // on using what it read.
            convert::Owned read = convert::ObjectProperty(raw, field.key);
            const bool nil = convert::IsNil(read.raw());
            const internal::Variant property =
                nil ? internal::Variant{} : internal::Variant::Own(std::move(read));
            Result<void> stored =
                field.take(MemberAt(record, field), nil ? convert::Raw{} : property.Resolve(),
                           field.key);
            if (!stored) {
                Error failure = stored.error();
                return std::move(failure.Wrap(where));
            }
        }
        return {};
    }
    // Anything but a Dictionary is refused.
    if (type != gd::Type::Dictionary) {
        return convert::CannotConvert(raw, name, where);
    }
    // Each field from the Dictionary's entry under its key; a missing key leaves the field at
    // its zero value, as Nil does. Unknown keys are ignored. The first entry that does not fit
    // ends the read; an exact record's refusal names the record before the entry's key.
    convert::Raw dictionary = raw;
    const convert::DictionaryCursor cursor = convert::DictionaryCursorOf(dictionary);
    for (const RecordField& field : fields_) {
        const convert::Raw* entry = cursor.Peek(field.memo->Get());
        Result<void> stored = field.take(MemberAt(record, field),
                                         entry != nullptr ? *entry : convert::Raw{}, field.key);
        if (!stored) {
            Error failure = std::move(stored).error();
            if (exact_) {
                return Error(std::string(name) + "." + failure.message());
            }
            return std::move(failure.Wrap(where));
        }
    }
    return {};
}

json::RecordCodec RecordFields::MakeCodec() const {
    if (!without_json_.empty()) {
        Fail("gd.json: the record " + std::string(name_) +
             " has a member JSON has no form for: " + std::string(without_json_));
    }
    std::vector<json::FieldInfo> coded;
    coded.reserve(json_.size());
    for (const RecordJsonField& field : json_) {
        coded.push_back({field.key, field.offset, &field.codec(), field.omit_empty});
    }
    return json::RecordCodec(name_, std::move(coded));
}

} // namespace gd::detail
