// Property records and values between the game's node helpers and class registration.
#include "pkg/nodes/base.h"

namespace pkg::nodes {

// Carries property descriptions in one direction, from a node's own entries to registration
// records and from those to engine Dictionaries, and separately reads text out of a property
// value. Both list conversions keep the order of entries, and an empty list gives an empty result.
std::vector<gd::gdclass::PropertyInfo> PropertyInfos(const std::vector<Property>& properties) {
    std::vector<gd::gdclass::PropertyInfo> out;
    out.reserve(properties.size());
    for (const Property& property : properties) {
        // class_name is not filled in, so it keeps PropertyInfo's default, which ToDictionaries
        // would then pass on under its key.
        gd::gdclass::PropertyInfo info;
        info.name = property.name;
        info.type = static_cast<gd::gdextension::VariantType>(property.type);
        info.hint = property.hint;
        info.hint_string = property.hint_string;
        info.usage = property.usage;
        out.push_back(std::move(info));
    }
    return out;
}

PropertyDictionaries ToDictionaries(const std::vector<gd::gdclass::PropertyInfo>& properties) {
    PropertyDictionaries out;
    for (const gd::gdclass::PropertyInfo& property : properties) {
        gd::Dictionary::Map<gd::Any, gd::Any> entry;
        entry.SetIndex(gd::Any::New("name"), gd::Any::New(property.name));
        entry.SetIndex(gd::Any::New("class_name"), gd::Any::New(property.class_name));
        // The type, hint and usage are widened to 64 bits, the width of an engine integer.
        entry.SetIndex(gd::Any::New("type"),
                       gd::Any::New(static_cast<std::int64_t>(property.type)));
        entry.SetIndex(gd::Any::New("hint"),
                       gd::Any::New(static_cast<std::int64_t>(property.hint)));
        entry.SetIndex(gd::Any::New("hint_string"), gd::Any::New(property.hint_string));
        entry.SetIndex(gd::Any::New("usage"),
                       gd::Any::New(static_cast<std::int64_t>(property.usage)));
        out.Append(entry);
    }
    return out;
}

std::optional<std::string> TextOf(const gd::OwnedVariant& value) {
    // The type is tested before the text is read, so a number gives nullopt, while an empty String
    // gives an empty string.
    if (gd::OwnedType(value) != gd::Type::String) {
        return std::nullopt;
    }
    return gd::OwnedText(value);
}

} // namespace pkg::nodes
