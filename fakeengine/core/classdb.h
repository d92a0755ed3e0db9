// The extension class database: what the library registered, as the engine keeps it.
#pragma once

#include "core/objects.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fakeengine {

// One property-list entry as the engine copies it: a property, a method argument or result, or
// a signal argument.
struct ExtensionValue {
    std::string name;
    std::uint32_t type = 0;
    std::string class_name;
    std::uint32_t hint = 0;
    std::string hint_string;
    std::uint32_t usage = 0;
};

struct ExtensionArgument : ExtensionValue {
    std::int32_t metadata = 0;
};

struct ExtensionMethod {
    std::string name;
    void* user_data = nullptr;
    gdx::ClassMethodCall call = nullptr;
    gdx::ClassMethodPtrCall ptrcall = nullptr;
    std::uint32_t flags = 0;
    bool has_return = false;
    ExtensionArgument result;
    std::vector<ExtensionArgument> arguments;
    // The default values of the trailing arguments, each as its type and printed value.
    std::vector<std::string> defaults;
    // The types and names of `arguments`, and the result's type and usage, again, for callers
    // that compare only those.
    std::vector<std::uint32_t> argument_types;
    std::vector<std::string> argument_names;
    std::uint32_t return_type = 0;
    std::uint32_t return_usage = 0;
    bool is_static() const noexcept { return (flags & gdx::method_flag::is_static) != 0; }
    bool is_vararg() const noexcept { return (flags & gdx::method_flag::vararg) != 0; }
    bool is_const() const noexcept { return (flags & gdx::method_flag::constant) != 0; }
};

struct ExtensionProperty : ExtensionValue {
    std::string setter;
    std::string getter;
    std::int64_t index = -1;
    std::string group;
    std::string group_prefix;
    std::string subgroup;
    std::string subgroup_prefix;
};

struct ExtensionSignal {
    std::string name;
    std::vector<ExtensionValue> arguments;
    // The names and types of `arguments` again, for callers that compare only those.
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
    std::string current_group_prefix;
    std::string current_subgroup;
    std::string current_subgroup_prefix;
    // Virtual call data the library answered, by virtual name (null: not overridden).
    std::map<std::string, void*, std::less<>> virtual_data;
    // The names handed to call_virtual_with_data, by virtual name. The engine names its virtuals
    // with names it made once and keeps for good, so each is made static on the first call and
    // lent on every later one; a library that destroys the lent name fails as destroying a
    // static name.
    std::map<std::string, NameEntry*, std::less<>> virtual_names;
    const ExtensionMethod* find_method(std::string_view method) const;
    const ExtensionProperty* find_property(std::string_view property) const;
    const ExtensionSignal* find_signal(std::string_view signal) const;
};

// How much of each registration a dump shows.
enum class DumpDetail {
    // Variant types and usages of method arguments and results, names and types of signal
    // arguments.
    types,
    // Everything the engine copied: class names, hints, hint strings, usages and metadata of
    // every argument and result, method flags by name, default values, group prefixes, icons.
    full,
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
    std::string dump(DumpDetail detail = DumpDetail::types) const;

private:
    std::vector<std::unique_ptr<ExtensionClass>> classes_;
};

// Copies what the library hands over for a method, a signal argument list or a property, as a
// real engine does (nothing of the library's memory is kept), and fails naming the item on
// what a real engine would refuse or misread: null names or strings, unknown variant types or
// metadata, counts the arrays cannot hold, a class name on a value that is no object. False,
// with nothing to keep, after such a failure. `where` names the item in messages; a method is
// named by its class.
bool copy_method(const gdx::ClassMethodInfo& info, std::string_view class_name,
                 std::string_view function, ExtensionMethod& out);
bool copy_signal_arguments(const gdx::PropertyInfo* arguments, gdx::Int count,
                           std::string_view where, std::string_view function, ExtensionSignal& out);
bool copy_value(const gdx::PropertyInfo& info, std::string_view where, std::string_view function,
                ExtensionValue& out);

// The engine's hash of virtual `name` as the nearest engine class of `object` describes it;
// none when that class has no such virtual.
std::optional<std::uint32_t> described_virtual_hash(const Object& object, std::string_view name);
// Asks the extension instance behind `object` for the data of virtual `name`, passing the hash
// the engine computes from the virtual's signature and caching the answer; null when the class
// does not override it.
void* virtual_call_data(Object& object, std::string_view name);
// The same where the caller states the hash: a hash that is not the virtual's is a failure.
void* virtual_call_data(Object& object, std::string_view name, std::uint32_t hash);
// Calls virtual `name` of the extension instance with native arguments; false when not
// overridden.
bool call_virtual(Object& object, std::string_view name, const void* const* arguments,
                  void* result);
bool call_virtual(Object& object, std::string_view name, std::uint32_t hash,
                  const void* const* arguments, void* result);
// Sends a notification to the extension instance behind `object`, if any.
void notify_instance(Object& object, std::int32_t what, bool reversed);

} // namespace fakeengine
