// The extension class database and the calls the engine makes into extension instances.
#include "core/classdb.h"

#include "core/engine.h"
#include "core/values.h"
#include "core/variant_ops.h"

#include <optional>
#include <string>
#include <utility>

namespace fakeengine {

// Keeps a record for each class an extension registers and carries engine calls into that
// extension's instances. Registration structs pass through copy_value, copy_method or
// copy_signal_arguments, which check them, report a problem through fail and return false, or fill
// a record with text copies. The records stay in registration order, and dump prints them in that
// order. At run time virtual_call_data walks an instance's extension classes to find the data for
// a virtual, remembering the answers on each class, and call_virtual passes that data back to the
// extension together with the instance.
const ExtensionMethod* ExtensionClass::find_method(std::string_view method) const {
    for (const ExtensionMethod& candidate : methods) {
        if (candidate.name == method) {
            return &candidate;
        }
    }
    return nullptr;
}

// Compares names one by one and gives the first match, or null. The pointer leads into the class's
// own list, not to a copy, so it must not outlive the record.
const ExtensionProperty* ExtensionClass::find_property(std::string_view property) const {
    for (const ExtensionProperty& candidate : properties) {
        if (candidate.name == property) {
            return &candidate;
        }
    }
    return nullptr;
}

const ExtensionSignal* ExtensionClass::find_signal(std::string_view signal) const {
    for (const ExtensionSignal& candidate : signals) {
        if (candidate.name == signal) {
            return &candidate;
        }
    }
    return nullptr;
}

// Each record is a separate heap object, so the returned pointer stays good while other classes
// are added. It dangles once remove or clear drops this class.
ExtensionClass* ExtensionClasses::find(std::string_view name) {
    for (auto& cls : classes_) {
        if (cls->name == name) {
            return cls.get();
        }
    }
    return nullptr;
}

// Makes a record holding just the name; the caller fills in the rest through the returned
// reference. Duplicates are not checked here: a second record of the same name would be hidden
// from find, which stops at the first.
ExtensionClass& ExtensionClasses::add(std::string name) {
    classes_.push_back(std::make_unique<ExtensionClass>());
    classes_.back()->name = std::move(name);
    return *classes_.back();
}

// Destroys the matching record along with its cached virtual data, so pointers that find gave for
// it end here. A name that was never added changes nothing.
void ExtensionClasses::remove(std::string_view name) {
    std::erase_if(classes_, [&](const auto& cls) { return cls->name == name; });
}

// Copies the names in registration order, the same order dump writes its classes in. The class
// dump depends on this when it pairs each name with its block of text.
std::vector<std::string> ExtensionClasses::names() const {
    std::vector<std::string> result;
    for (const auto& cls : classes_) {
        result.push_back(cls->name);
    }
    return result;
}

void ExtensionClasses::clear() {
    classes_.clear();
}

namespace {

// The engine's property usage bits and hints that let an integer name a class: its enumeration.
constexpr std::uint32_t usage_class_is_bitfield = 512;
constexpr std::uint32_t usage_class_is_enum = 65536;
constexpr std::uint32_t hint_enum = 2;
constexpr std::uint32_t hint_flags = 6;

// The flag bits a method may carry. copy_method refuses a method with a bit outside this mask.
constexpr std::uint32_t known_method_flags =
    gdx::method_flag::normal | gdx::method_flag::editor | gdx::method_flag::constant |
    gdx::method_flag::is_virtual | gdx::method_flag::vararg | gdx::method_flag::is_static;

// Decides whether a value may carry a class name. An empty name passes for any type and an object
// may name any class, while an integer needs one of the two usage bits or one of the two hints. An
// Int with usage 65536 passes, but a Float with the same usage and a class name does not.
bool class_name_explained(const ExtensionValue& value) {
    if (value.class_name.empty() || value.type == ObjectType) {
        return true;
    }
    return value.type == Int &&
           ((value.usage & (usage_class_is_enum | usage_class_is_bitfield)) != 0 ||
            value.hint == hint_enum || value.hint == hint_flags);
}

// Empty when the metadata fits a value of `type`, else what is wrong with it.
std::string metadata_problem(std::int32_t metadata, std::uint32_t type) {
    namespace meta = gdx::argument_metadata;
    if (metadata < meta::none || metadata > meta::char32) {
        return "unknown argument metadata " + std::to_string(metadata);
    }
    // The two character kinds are tested apart because they lie outside the int8 to uint64 range.
    // Metadata of none is neither integer nor real, so it fits a value of any type.
    const bool integer = (metadata >= meta::int8 && metadata <= meta::uint64) ||
                         metadata == meta::char16 || metadata == meta::char32;
    const bool real = metadata == meta::real_is_float || metadata == meta::real_is_double;
    if ((integer && type != Int) || (real && type != Float)) {
        return "metadata " + std::to_string(metadata) + " on a value of type " +
               std::string(variant_type_name(type));
    }
    return {};
}

// Copies the value first because the metadata is judged against out.type, which copy_value sets.
// When the metadata is refused, out has already been written.
bool copy_argument(const gdx::PropertyInfo& info, std::int32_t metadata, std::string_view where,
                   std::string_view function, ExtensionArgument& out) {
    if (!copy_value(info, where, function, out)) {
        return false;
    }
    out.metadata = metadata;
    if (const std::string problem = metadata_problem(metadata, out.type); !problem.empty()) {
        fail(function, std::string(where) + " has " + problem);
        return false;
    }
    return true;
}

} // namespace

// Copies one property description into out. The pointer and type checks come before the first
// write, so those failures leave out untouched; a refused class name is found after the copy and
// leaves it filled.
bool copy_value(const gdx::PropertyInfo& info, std::string_view where, std::string_view function,
                ExtensionValue& out) {
    const std::string place(where);
    // A real engine dereferences all three without a look.
    if (info.name == nullptr) {
        fail(function, place + " has a null name");
        return false;
    }
    if (info.class_name == nullptr) {
        fail(function, place + " has a null class name");
        return false;
    }
    if (info.hint_string == nullptr) {
        fail(function, place + " has a null hint string");
        return false;
    }
    // Must come before the type is used: the refusal message further down looks up the type's
    // name, which needs a known type.
    if (info.type >= VariantTypeCount) {
        fail(function, place + " has unknown variant type " + std::to_string(info.type));
        return false;
    }
    out.name = name_utf8(info.name, function);
    out.type = info.type;
    out.class_name = name_utf8(info.class_name, function);
    out.hint = info.hint;
    out.hint_string = to_utf8(string_text(info.hint_string, function));
    out.usage = info.usage;
    // Runs on the finished copy because the decision combines type, class name, usage and hint.
    if (!class_name_explained(out)) {
        fail(function, place + " (" + std::string(variant_type_name(out.type)) +
                           ") names class \"" + out.class_name +
                           "\", which only an object or an enumeration's integer may");
        return false;
    }
    return true;
}

// Checks a method description and copies it into out. Pass a fresh record: the type, name and
// default lists are appended to, so a used one would end up with stale entries in front. After
// false, out may be half filled and should be dropped.
bool copy_method(const gdx::ClassMethodInfo& info, std::string_view class_name,
                 std::string_view function, ExtensionMethod& out) {
    if (info.name == nullptr) {
        fail(function, "a method of " + std::string(class_name) + " has a null name");
        return false;
    }
    out.name = name_utf8(info.name, function);
    const std::string method = "method " + std::string(class_name) + "." + out.name;
    // Reports the problem with the method's full name in front and gives false, so a check can
    // report and leave in one statement.
    const auto refuse = [&](const std::string& problem) {
        fail(function, method + " " + problem);
        return false;
    };
    if (out.name.empty()) {
        return refuse("has an empty name");
    }
    // Only the variant call function is required. A null ptrcall is accepted and stored, and dump
    // then leaves out its "ptrcall" word.
    if (info.call == nullptr) {
        return refuse("has no call function");
    }
    if ((info.method_flags & ~known_method_flags) != 0) {
        return refuse("has unknown flags " + std::to_string(info.method_flags));
    }
    const std::string count = std::to_string(info.argument_count);
    // The counts are checked against their arrays before the loops below index them. A count of
    // zero may come with null arrays.
    if (info.argument_count > 0 && info.arguments_info == nullptr) {
        return refuse("has a count of " + count + " arguments but no argument info");
    }
    if (info.argument_count > 0 && info.arguments_metadata == nullptr) {
        return refuse("has a count of " + count + " arguments but no argument metadata");
    }
    // The flag and the result info must agree in both directions. This check is also what lets the
    // result copy below dereference return_value_info.
    if (info.has_return_value != 0 && info.return_value_info == nullptr) {
        return refuse("returns a value but gives no result info");
    }
    if (info.has_return_value == 0 && info.return_value_info != nullptr) {
        return refuse("gives result info but says it returns nothing");
    }
    // There can be no more defaults than arguments: 3 defaults for 2 arguments are refused, 2 for
    // 2 are accepted.
    if (info.default_argument_count > info.argument_count) {
        return refuse("has " + std::to_string(info.default_argument_count) +
                      " default arguments for " + count + " arguments");
    }
    if (info.default_argument_count > 0 && info.default_arguments == nullptr) {
        return refuse("has a count of " + std::to_string(info.default_argument_count) +
                      " default arguments but no values");
    }
    // These pointers are stored as given, not copied, so what they point at must stay valid for as
    // long as the method can be called.
    out.user_data = info.method_user_data;
    out.call = info.call;
    out.ptrcall = info.ptrcall;
    out.flags = info.method_flags;
    out.has_return = info.has_return_value != 0;
    // Sized up front so that each argument is copied straight into its slot. The type and name
    // lists grow in step, so index i means the same argument in all three.
    out.arguments.resize(info.argument_count);
    for (std::uint32_t i = 0; i < info.argument_count; ++i) {
        if (!copy_argument(info.arguments_info[i], info.arguments_metadata[i],
                           method + " argument " + std::to_string(i + 1), function,
                           out.arguments[i])) {
            return false;
        }
        out.argument_types.push_back(out.arguments[i].type);
        out.argument_names.push_back(out.arguments[i].name);
    }
    if (out.has_return && !copy_argument(*info.return_value_info, info.return_value_metadata,
                                         method + " result", function, out.result)) {
        return false;
    }
    // Repeats the result's type and usage in fields of their own. Without a return value nothing
    // was copied into out.result, so both take what the record already held there.
    out.return_type = out.result.type;
    out.return_usage = out.result.usage;
    for (std::uint32_t i = 0; i < info.default_argument_count; ++i) {
        // A default is recorded as text, its type name, a space and its printed value, which is
        // the form dump shows. The null and type checks must come first, since both the type name
        // and the printing read the variant.
        const auto* value = static_cast<const Variant*>(info.default_arguments[i]);
        if (value == nullptr) {
            return refuse("default argument " + std::to_string(i + 1) + " is null");
        }
        if (value->type >= VariantTypeCount) {
            return refuse("default argument " + std::to_string(i + 1) +
                          " has unknown variant type " + std::to_string(value->type));
        }
        out.defaults.push_back(std::string(variant_type_name(value->type)) + " " +
                               to_utf8(variant_stringify(*value, function)));
    }
    return true;
}

// Copies a signal's argument list, appending to the name and type lists, so out should start
// empty. False can leave the arguments before the refused one in place.
bool copy_signal_arguments(const gdx::PropertyInfo* arguments, gdx::Int count,
                           std::string_view where, std::string_view function,
                           ExtensionSignal& out) {
    // The count is signed, so this has to come before the cast to size_t, where -1 would turn into
    // an enormous size.
    if (count < 0) {
        fail(function,
             std::string(where) + " has a negative argument count " + std::to_string(count));
        return false;
    }
    if (count > 0 && arguments == nullptr) {
        fail(function, std::string(where) + " has a count of " + std::to_string(count) +
                           " arguments but no argument list");
        return false;
    }
    out.arguments.resize(static_cast<std::size_t>(count));
    for (gdx::Int i = 0; i < count; ++i) {
        ExtensionValue& argument = out.arguments[static_cast<std::size_t>(i)];
        if (!copy_value(arguments[i], std::string(where) + " argument " + std::to_string(i + 1),
                        function, argument)) {
            return false;
        }
        out.argument_names.push_back(argument.name);
        out.argument_types.push_back(argument.type);
    }
    return true;
}

namespace {

// Escapes newlines, quotes and backslashes so that a quoted text stays on one line. The class dump
// cuts the output at a newline followed by "class ", so a raw newline in a hint string could look
// like the start of another class.
std::string in_quotes(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string type_text(std::uint32_t type) {
    return std::string(variant_type_name(type));
}

// "name: Type class="C" hint=N "text" usage=N", the way properties have always been shown.
std::string value_text(const ExtensionValue& value) {
    return value.name + ": " + type_text(value.type) + " class=" + in_quotes(value.class_name) +
           " hint=" + std::to_string(value.hint) + " " + in_quotes(value.hint_string) +
           " usage=" + std::to_string(value.usage);
}

// The types detail shows name, type and usage; otherwise the class, hint and metadata are shown as
// well.
std::string argument_text(const ExtensionArgument& argument, DumpDetail detail) {
    if (detail == DumpDetail::types) {
        return argument.name + ": " + type_text(argument.type) +
               " usage=" + std::to_string(argument.usage);
    }
    return value_text(argument) + " meta=" + std::to_string(argument.metadata);
}

// The number is printed at either detail. Full detail adds the words in brackets, for example
// "(const,static)" when those two bits are set, but flags of 0 get no brackets.
std::string flags_text(std::uint32_t flags, DumpDetail detail) {
    std::string out = " flags=" + std::to_string(flags);
    if (detail == DumpDetail::types || flags == 0) {
        return out;
    }
    static constexpr std::pair<std::uint32_t, const char*> names[] = {
        {gdx::method_flag::normal, "normal"},  {gdx::method_flag::editor, "editor"},
        {gdx::method_flag::constant, "const"}, {gdx::method_flag::is_virtual, "virtual"},
        {gdx::method_flag::vararg, "vararg"},  {gdx::method_flag::is_static, "static"},
    };
    std::string words;
    for (const auto& [bit, name] : names) {
        if ((flags & bit) != 0) {
            words += (words.empty() ? "" : ",") + std::string(name);
        }
    }
    return out + "(" + words + ")";
}

std::string group_text(std::string_view kind, std::string_view name, std::string_view prefix,
                       DumpDetail detail) {
    std::string out = "  " + std::string(kind) + " " + in_quotes(name);
    if (detail == DumpDetail::full) {
        out += " prefix=" + in_quotes(prefix);
    }
    return out + "\n";
}

} // namespace

// Writes every class as one head line followed by indented lines. The class dump finds its way by
// the "class NAME " start of the head line, so a change to that form must be made there too.
std::string ExtensionClasses::dump(DumpDetail detail) const {
    const bool full = detail == DumpDetail::full;
    std::string out;
    for (const auto& cls : classes_) {
        const gdx::ClassCreationInfo5& info = cls->info;
        out += "class " + cls->name + " : " + cls->parent;
        out += info.is_virtual ? " virtual" : "";
        out += info.is_abstract ? " abstract" : "";
        out += info.is_exposed ? " exposed" : "";
        out += info.is_runtime ? " runtime" : "";
        if (full && !cls->icon_path.empty()) {
            out += " icon=" + in_quotes(cls->icon_path);
        }
        out += "\n";
        // Hold the group and subgroup last printed, so a heading appears only when one changes.
        // Both start empty, so leading properties without a group get no heading, while going from
        // a group back to none prints one with an empty name.
        std::string group;
        std::string subgroup;
        for (const ExtensionProperty& property : cls->properties) {
            if (property.group != group) {
                group = property.group;
                // A new group forgets the subgroup. Without this, a property in A/x followed by
                // one in B/x would print no subgroup heading under B.
                subgroup.clear();
                out += group_text("group", group, property.group_prefix, detail);
            }
            if (property.subgroup != subgroup) {
                subgroup = property.subgroup;
                out += group_text("subgroup", subgroup, property.subgroup_prefix, detail);
            }
            out += "  property " + value_text(property);
            // One accessor is enough for both labels to be printed; the absent one shows as empty
            // text.
            if (!property.setter.empty() || !property.getter.empty()) {
                out += " set=" + property.setter + " get=" + property.getter;
            }
            // An index of -1 means the property has none, so it is not shown.
            if (full && property.index != -1) {
                out += " index=" + std::to_string(property.index);
            }
            out += "\n";
        }
        for (const ExtensionSignal& signal : cls->signals) {
            out += "  signal " + signal.name + "(";
            for (std::size_t i = 0; i < signal.arguments.size(); ++i) {
                const ExtensionValue& argument = signal.arguments[i];
                out +=
                    (i == 0 ? "" : ", ") +
                    (full ? value_text(argument) : argument.name + ": " + type_text(argument.type));
            }
            out += ")\n";
        }
        for (const ExtensionMethod& method : cls->methods) {
            out += "  method " + method.name + "(";
            for (std::size_t i = 0; i < method.arguments.size(); ++i) {
                out += (i == 0 ? "" : ", ") + argument_text(method.arguments[i], detail);
            }
            out += ")";
            if (method.has_return) {
                out += " -> " + argument_text(method.result, detail);
            }
            out += flags_text(method.flags, detail);
            if (full) {
                out += " defaults=" + std::to_string(method.defaults.size());
                // The first default opens the bracket and the line after the loop closes it,
                // giving "defaults=2 [a, b]", or plain "defaults=0" when there are none.
                for (std::size_t i = 0; i < method.defaults.size(); ++i) {
                    out += (i == 0 ? " [" : ", ") + method.defaults[i];
                }
                out += method.defaults.empty() ? "" : "]";
            }
            out += method.ptrcall != nullptr ? " ptrcall" : "";
            out += "\n";
        }
        for (const ExtensionConstant& constant : cls->constants) {
            out += "  constant " + (constant.enum_name.empty() ? "" : constant.enum_name + ".") +
                   constant.name + " = " + std::to_string(constant.value);
            out += constant.is_bitfield ? " bitfield\n" : "\n";
        }
    }
    return out;
}

// Climbs past registered classes to the nearest engine class and asks the API description from
// there. The loop ends at that class whatever the answer, and a method that is missing or not
// virtual gives no hash.
std::optional<std::uint32_t> described_virtual_hash(const Object& object, std::string_view name) {
    Engine& running = *Engine::current();
    for (const ClassInfo* cls = object.cls; cls != nullptr; cls = cls->parent) {
        if (cls->api == nullptr) {
            continue; // a registered class: its engine parent describes the virtual
        }
        const ApiMethod* method = running.api.find_method(*cls->api, name);
        if (method != nullptr && method->is_virtual) {
            return method->hash;
        }
        break;
    }
    return std::nullopt;
}

// Finds the extension's data for a virtual, starting at the instance's own class and moving up
// while the classes belong to an extension. The first non-null answer wins, so a derived class
// overrides its parent. Null means that no class answers it or that the object has no extension
// instance.
void* virtual_call_data(Object& object, std::string_view name) {
    if (object.instance == nullptr || object.instance_class == nullptr) {
        return nullptr;
    }
    std::optional<std::uint32_t> hash; // computed on the first class that has to be asked
    for (const ClassInfo* cls = object.instance_class; cls != nullptr && cls->extension != nullptr;
         cls = cls->parent) {
        ExtensionClass& extension = *cls->extension;
        // A stored null is an answer too: this class was asked before and has nothing, so the walk
        // moves to its parent without calling the extension again.
        if (auto found = extension.virtual_data.find(name); found != extension.virtual_data.end()) {
            if (found->second != nullptr) {
                return found->second;
            }
            continue;
        }
        void* data = nullptr;
        if (extension.info.get_virtual_call_data != nullptr) {
            // The lookup takes a name by address, so a temporary one is made here. It has to be
            // released on both ways out, including the early return below.
            void* text = nullptr;
            name_make(&text, from_utf8(name));
            // Worked out at most once per walk, and not at all when the cache settles the
            // question.
            if (!hash) {
                hash = described_virtual_hash(object, name);
                if (!hash) {
                    // The engine's class has no such virtual: nothing to ask for.
                    Engine::current()->names.release(static_cast<NameEntry*>(text),
                                                     "get_virtual_call_data");
                    return nullptr;
                }
            }
            data =
                extension.info.get_virtual_call_data(extension.info.class_user_data, &text, *hash);
            Engine::current()->names.release(static_cast<NameEntry*>(text),
                                             "get_virtual_call_data");
        }
        // Stores null as well as data, including for a class that has no lookup function, so later
        // calls skip the question. The return for an unknown virtual above happens before this and
        // stores nothing for the class.
        extension.virtual_data[std::string(name)] = data;
        if (data != nullptr) {
            return data;
        }
    }
    return nullptr;
}

// Checks the caller's hash before the lookup. An empty optional differs from every number, so a
// virtual the engine class does not describe is reported as "none" in the same way as a wrong
// hash.
void* virtual_call_data(Object& object, std::string_view name, std::uint32_t hash) {
    if (object.instance == nullptr || object.instance_class == nullptr) {
        return nullptr;
    }
    if (const std::optional<std::uint32_t> computed = described_virtual_hash(object, name);
        computed != hash) {
        fail("virtual call", "virtual " + std::string(name) + " asked with hash " +
                                 std::to_string(hash) + ", its signature gives " +
                                 (computed ? std::to_string(*computed) : std::string("none")));
        return nullptr;
    }
    return virtual_call_data(object, name);
}

// An object without an extension instance returns false quietly, before the hash is compared; a
// differing hash is reported. In both cases the extension is not called and result is not written.
bool call_virtual(Object& object, std::string_view name, std::uint32_t hash,
                  const void* const* arguments, void* result) {
    if (object.instance == nullptr || object.instance_class == nullptr) {
        return false;
    }
    if (const std::optional<std::uint32_t> computed = described_virtual_hash(object, name);
        computed != hash) {
        fail("virtual call", "virtual " + std::string(name) + " called with hash " +
                                 std::to_string(hash) + ", its signature gives " +
                                 (computed ? std::to_string(*computed) : std::string("none")));
        return false;
    }
    return call_virtual(object, name, arguments, result);
}

// Runs the virtual on the instance. True means the extension's function was called; false means it
// was not and that result is untouched.
bool call_virtual(Object& object, std::string_view name, const void* const* arguments,
                  void* result) {
    void* data = virtual_call_data(object, name);
    if (data == nullptr) {
        return false;
    }
    // Non-null data proves that instance_class and its extension exist, so neither is tested
    // again. The call function is taken from the instance's own class even when the data came from
    // a parent.
    ExtensionClass& extension = *object.instance_class->extension;
    if (extension.info.call_virtual_with_data == nullptr) {
        fail("call_virtual_with_data", extension.name + " gave virtual data but no call function");
        return false;
    }
    // The name is interned on the first call and kept on the class, so later calls reuse it
    // instead of making and releasing one each time, as the lookup does.
    auto kept = extension.virtual_names.find(name);
    if (kept == extension.virtual_names.end()) {
        kept = extension.virtual_names
                   .emplace(std::string(name),
                            Engine::current()->names.intern(from_utf8(name), /*is_static=*/true))
                   .first;
    }
    // The extension gets the address of this local, not of the kept entry.
    void* text = kept->second;
    extension.info.call_virtual_with_data(object.instance, &text, data, arguments, result);
    return true;
}

// Passes a notification to the instance's own class only; parents are not visited here. Nothing
// happens without an instance or a notification function. An object with an instance_class must
// have an extension on it, since that is dereferenced without a test.
void notify_instance(Object& object, std::int32_t what, bool reversed) {
    if (object.instance == nullptr || object.instance_class == nullptr) {
        return;
    }
    const gdx::ClassCreationInfo5& info = object.instance_class->extension->info;
    if (info.notification != nullptr) {
        info.notification(object.instance, what, reversed ? 1 : 0);
    }
}

} // namespace fakeengine
