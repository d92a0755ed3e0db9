// The engine's text formats (scenes, resources, project.godot): sections with attributes,
// property lines and the value syntax, parsed into a document and turned into engine values.
#pragma once

#include "core/values.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fakeengine {

class Object;

// A value as the text writes it, before it becomes an engine value.
struct TextValue {
    enum class Kind {
        Nil,
        Bool,
        Int,
        Float,
        String,
        StringName,
        NodePath,
        Call,
        Array,
        Dictionary
    };
    Kind kind = Kind::Nil;
    bool boolean = false;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;             // String, StringName and NodePath; the name of a Call
    std::vector<TextValue> items; // Call arguments, Array elements, Dictionary keys and values
    std::string element_type;     // Array[Type](...)
    int line = 0;
};

struct TextProperty {
    std::string name;
    TextValue value;
    int line = 0;
};

struct TextSection {
    std::string tag; // empty for the lines before the first heading
    std::vector<std::pair<std::string, TextValue>> attributes;
    std::vector<TextProperty> properties;
    int line = 0;
    const TextValue* attribute(std::string_view name) const;
    // The attribute as text, when it is a string; `otherwise` when absent or of another kind.
    std::string text(std::string_view name, std::string otherwise = {}) const;
};

struct TextDocument {
    std::vector<TextSection> sections;
};

// Parses the whole text; on failure gives false and an error "FILE:LINE: what went wrong".
bool parse_text_document(std::string_view text, std::string_view file, TextDocument& document,
                         std::string& error);

// Gives the object an ExtResource("id") (`sub` false) or SubResource("id") (`sub` true) names,
// or null with an error text.
using ResourceResolver = std::function<Object*(bool sub, std::string_view id, std::string& error)>;

// Makes the engine value; false and an error text when the value cannot be made (an unknown
// constructor, a wrong argument count, a reference that resolves to nothing).
bool text_to_variant(const TextValue& value, Variant& result, const ResourceResolver& resolver,
                     std::string& error);

// Sets a property on an object as a loader does: the extension's set callback first, then the
// engine setter with behaviour that the description pairs with the property, then the generic
// property store.
void set_loaded_property(Object& object, std::string_view name, const Variant& value);

} // namespace fakeengine
