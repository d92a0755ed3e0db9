// The extension class database: what the library registered, as the engine keeps it.
#pragma once

#include "core/objects.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fakeengine {

struct ExtensionMethod {
    std::string name;
    void* user_data = nullptr;
    gdx::ClassMethodCall call = nullptr;
    gdx::ClassMethodPtrCall ptrcall = nullptr;
    std::uint32_t flags = 0;
    bool has_return = false;
    std::uint32_t return_type = 0;
    std::vector<std::uint32_t> argument_types;
    std::vector<std::string> argument_names;
    std::vector<std::uint32_t> argument_usages;
    std::string return_name;
    std::uint32_t return_usage = 0;
    std::size_t default_count = 0;
};

struct ExtensionProperty {
    std::string name;
    std::uint32_t type = 0;
    std::string class_name;
    std::uint32_t hint = 0;
    std::string hint_string;
    std::uint32_t usage = 0;
    std::string setter;
    std::string getter;
    std::int64_t index = -1;
    std::string group;
    std::string subgroup;
};

struct ExtensionSignal {
    std::string name;
    std::vector<std::string> argument_names;
    std::vector<std::uint32_t> argument_types;
};

struct ExtensionConstant {
    std::string enum_name;
    std::string name;
    std::int64_t value = 0;
    bool is_bitfield = false;
};

struct ExtensionClass {
    std::string name;
    std::string parent;
    void* library = nullptr;
    gdx::ClassCreationInfo5 info{};
    std::string icon_path;
    std::vector<ExtensionMethod> methods;
    std::vector<ExtensionProperty> properties;
    std::vector<ExtensionSignal> signals;
    std::vector<ExtensionConstant> constants;
    std::string current_group;
    std::string current_subgroup;
    // Virtual call data the library answered, by virtual name (null: not overridden).
    std::map<std::string, void*, std::less<>> virtual_data;
    const ExtensionMethod* find_method(std::string_view method) const;
};

class ExtensionClasses {
public:
    ExtensionClass* find(std::string_view name);
    ExtensionClass& add(std::string name);
    void remove(std::string_view name);
    std::vector<std::string> names() const; // in registration order
    void clear();
    // Everything registered, one line per item in registration order, for golden tests:
    // classes with parent and flags, properties under their group markers, signals, methods
    // with argument and result info, constants.
    std::string dump() const;

private:
    std::vector<std::unique_ptr<ExtensionClass>> classes_;
};

// Asks the extension instance behind `object` for the data of virtual `name`, caching the
// answer; null when the class does not override it.
void* virtual_call_data(Object& object, std::string_view name, std::uint32_t hash);
// Calls virtual `name` of the extension instance with native arguments; false when not
// overridden.
bool call_virtual(Object& object, std::string_view name, std::uint32_t hash,
                  const void* const* arguments, void* result);
// Sends a notification to the extension instance behind `object`, if any.
void notify_instance(Object& object, std::int32_t what, bool reversed);

} // namespace fakeengine
