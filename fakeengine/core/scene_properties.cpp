// Object.get_property_list: the properties of an object's classes as the engine lists them, each
// class's category entry before its properties, engine classes from the base down, then the
// library's registered classes.
#include "core/classdb.h"
#include "core/engine.h"
#include "core/scene.h"
#include "core/variant_ops.h"

#include <string>
#include <string_view>

namespace fakeengine {

namespace {

constexpr std::uint32_t usage_none = 0;
constexpr std::uint32_t usage_default = 6; // storage and editor
constexpr std::uint32_t usage_category = 128;

// Described properties the engine lists without storage or editor use: a node's name and owner
// come from the scene file's structure, never from its stored values.
constexpr std::pair<std::string_view, std::string_view> unstored[] = {
    {"Node", "name"},
    {"Node", "owner"},
};

std::uint32_t described_usage(std::string_view class_name, std::string_view property) {
    for (const auto& [owner, name] : unstored) {
        if (owner == class_name && name == property) {
            return usage_none;
        }
    }
    return usage_default;
}

// The variant type of a described property's type text, with the class name for objects.
std::pair<std::uint32_t, std::string> described_type(std::string_view type) {
    if (type.starts_with("enum::") || type.starts_with("bitfield::")) {
        return {Int, ""};
    }
    if (type.starts_with("typedarray::")) {
        return {ArrayType, ""};
    }
    const int found = variant_type_from_name(type);
    if (found >= 0) {
        return {static_cast<std::uint32_t>(found), ""};
    }
    return {ObjectType, std::string(type)};
}

class ListBuilder {
public:
    ListBuilder(Variant& result, std::string_view function) : function_(function), result_(result) {
        result_ = Variant{};
        result_.type = ArrayType;
        array_make(result_.data, function_);
    }

    void add(std::string_view name, std::uint32_t type, std::string_view class_name,
             std::uint32_t hint, std::string_view hint_string, std::uint32_t usage) {
        Variant entry{};
        entry.type = DictionaryType;
        dictionary_make(entry.data, function_);
        DictionaryValue* dictionary = dictionary_value(entry.data, function_);
        auto put = [&](std::u32string_view key, Variant value) {
            Variant text{};
            variant_set_text(text, std::u32string(key), function_);
            dictionary->shared->entries.emplace_back(text, value);
        };
        Variant value{};
        variant_set_text(value, from_utf8(name), function_);
        put(U"name", value);
        value = Variant{};
        variant_set_name(value, from_utf8(class_name));
        put(U"class_name", value);
        value = Variant{};
        variant_set_integer(value, type);
        put(U"type", value);
        variant_set_integer(value, hint);
        put(U"hint", value);
        value = Variant{};
        variant_set_text(value, from_utf8(hint_string), function_);
        put(U"hint_string", value);
        value = Variant{};
        variant_set_integer(value, usage);
        put(U"usage", value);
        array_value(result_.data, function_)->shared->elements.push_back(entry);
    }

    void category(std::string_view class_name) { add(class_name, Nil, "", 0, "", usage_category); }

private:
    std::string_view function_;
    Variant& result_;
};

// Engine classes from the base down to the object's nearest engine class.
void list_described(const ClassInfo* cls, ListBuilder& list) {
    if (cls == nullptr) {
        return;
    }
    list_described(cls->parent, list);
    list.category(cls->name);
    if (cls->api == nullptr) {
        return;
    }
    for (const ApiProperty& property : cls->api->properties) {
        const auto [type, class_name] = described_type(property.type);
        list.add(property.name, type, class_name, 0, "", described_usage(cls->name, property.name));
    }
}

} // namespace

void install_property_list_methods(Engine& engine) {
    define_described(engine, "Object", "get_property_list", [](MethodCall& call) {
        ListBuilder list(call.result, call.method.qualified());
        list_described(call.self->cls->native(), list);
        // The library's classes, the object's own first, as the engine walks extension parents.
        for (const ClassInfo* cls = call.self->cls; cls != nullptr && cls->extension != nullptr;
             cls = cls->parent) {
            list.category(cls->name);
            for (const ExtensionProperty& property : cls->extension->properties) {
                list.add(property.name, property.type, property.class_name, property.hint,
                         property.hint_string, property.usage);
            }
        }
        // Then what the instance itself lists, handed back to it when read.
        const Object& self = *call.self;
        if (self.instance == nullptr || self.instance_class == nullptr ||
            self.instance_class->extension == nullptr) {
            return;
        }
        const gdx::ClassCreationInfo5& info = self.instance_class->extension->info;
        if (info.get_property_list == nullptr) {
            return;
        }
        std::uint32_t count = 0;
        const gdx::PropertyInfo* own = info.get_property_list(self.instance, &count);
        const std::string_view function = call.method.qualified();
        for (std::uint32_t i = 0; own != nullptr && i < count; ++i) {
            const gdx::PropertyInfo& property = own[i];
            list.add(name_utf8(property.name, function), property.type,
                     property.class_name != nullptr ? name_utf8(property.class_name, function) : "",
                     property.hint,
                     property.hint_string != nullptr
                         ? to_utf8(string_text(property.hint_string, function))
                         : "",
                     property.usage);
        }
        if (own != nullptr && info.free_property_list != nullptr) {
            info.free_property_list(self.instance, own, count);
        }
    });
}

} // namespace fakeengine
