// The tables of registered classes, their instances and methods, and the small look-ups on them.
#include "internal/gdclass/tables.h"

#include "internal/convert/engine.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/host.h"
#include "variant/type.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace gd::gdclass {

// Defines the state that registration and the engine callbacks share: handle tables for classes,
// instances and methods, a map from C++ type to class guarded by types_mutex, and the registration
// lists. Records are held through shared pointers, so one that was looked up outlives its removal
// from a table. Property ordering and search return pointers into the class record, which must
// therefore stay alive while they are used.
std::string TextOf(gdx::String text) {
    // The first call has no buffer and only measures; the second fills a string of that size. A
    // negative length is clamped to zero, since it would otherwise become a huge size.
    const gdx::Int length = Host.Strings.Encode.UTF8(text, {});
    std::string out(static_cast<std::size_t>(std::max<gdx::Int>(length, 0)), '\0');
    Host.Strings.Encode.UTF8(text,
                             std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
    return out;
}

// UTF-8 of an engine name.
std::string NameText(gdx::StringName name) {
    gdx::Variant variant{};
    gdx::variant_from_type_constructors[gdx::variant_type::string_name](&variant, &name);
    std::string text = convert::TextOf(variant);
    // The variant made above is owned here; the text is already a separate copy.
    Host.Variants.Unsafe.Free(variant);
    return text;
}

threadsafe::Handles<std::shared_ptr<const ClassRecord>> classes;
threadsafe::Handles<std::shared_ptr<InstanceRecord>> instances;
threadsafe::Handles<std::shared_ptr<const MethodRecord>> methods;
std::shared_mutex types_mutex;
std::unordered_map<std::type_index, std::shared_ptr<const ClassRecord>> registered_types;

std::shared_ptr<const ClassRecord> RegisteredType(const std::type_info& type) {
    // Shared, so readers do not block each other; the returned pointer is copied before the lock
    // goes.
    std::shared_lock lock(types_mutex);
    const auto found = registered_types.find(std::type_index(type));
    return found == registered_types.end() ? nullptr : found->second;
}

std::mutex registry_mutex;
std::vector<std::shared_ptr<const ClassRecord>> registered;
std::vector<ClassDescription> waiting;
std::vector<ClassDescription> editor_waiting;
// Keyed by address: EnumerationOf keeps one static description per type, so an enumeration used by
// two classes is found again.
std::set<const EnumerationDescription*> registered_enumerations;
bool editor_level_reached = false;

// A float is refused where an integer is declared: nothing is converted here.
bool Accepts(gdx::VariantType declared, gdx::VariantType held) {
    return declared == gdx::variant_type::nil || held == declared ||
           (declared == gdx::variant_type::object && held == gdx::variant_type::nil);
}

std::vector<const PropertyRecord*> RegistrationOrder(const ClassRecord& type) {
    std::vector<const PropertyRecord*> order;
    order.reserve(type.properties.size());
    // Points at the strings inside the records, so no group name is copied.
    std::vector<const std::string*> groups; // first-appearance order
    for (const PropertyRecord& property : type.properties) {
        const std::string& group = property.description.group;
        if (group.empty()) {
            order.push_back(&property);
        } else if (std::none_of(groups.begin(), groups.end(),
                                [&](const std::string* known) { return *known == group; })) {
            groups.push_back(&group);
        }
    }
    // Members a, b (group G), c, d (group H), e (group G) come out as a, c, b, e, d.
    for (const std::string* group : groups) {
        for (const PropertyRecord& property : type.properties) {
            if (property.description.group == *group) {
                order.push_back(&property);
            }
        }
    }
    return order;
}

const PropertyRecord* FindProperty(const ClassRecord& type, gdx::StringName name) {
    for (const PropertyRecord& property : type.properties) {
        // Compares the name's handle and no text, which relies on both names being interned by the
        // engine.
        if (property.engine_name->get().raw == name.raw) {
            return &property;
        }
    }
    return nullptr;
}

std::string TypeName(gdx::VariantType type) {
    switch (type) {
    case gdx::variant_type::boolean:
        return "bool";
    case gdx::variant_type::integer:
        return "int";
    case gdx::variant_type::floating:
        return "float";
    case gdx::variant_type::string:
        return "String";
    case gdx::variant_type::nil:
        return "Variant";
    default:
        return std::string(gd::TypeName(static_cast<gd::Type>(type)));
    }
}

std::string EngineTypeName(gdx::VariantType type) {
    // The engine's string is freed on return, after its text has been copied out.
    const OwnedText<gdx::String, gdx::variant_type::string> name(Host.Builtin.Types.Name(type));
    return TextOf(name.get());
}

} // namespace gd::gdclass
