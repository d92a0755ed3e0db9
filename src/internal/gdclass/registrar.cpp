// The registrar: a class description checked, queued until its moment, then handed to the engine.
#include "internal/gdclass/registrar.h"

#include "classdb/Engine/extra.h"
#include "internal/base/hooks.h"
#include "internal/cleanup/cleanup.h"
#include "internal/gdclass/class_documentation.h"
#include "internal/gdclass/documentation.h"
#include "internal/gdclass/singletons.h"
#include "internal/gdclass/tables.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/host.h"
#include "internal/linking/linking.h"
#include "internal/ring/ring.h"
#include "variant/String/search.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

namespace gd::gdclass {

namespace {

// The engine's call shapes carry at most fifteen arguments.
constexpr std::size_t max_arguments = 15;

// The node virtuals, for a base whose wrapper lists none.
const std::vector<EngineVirtual>& NodeVirtuals() {
    // The list is built once, on the first call, and shared from then on, so the returned
    // reference stays valid for as long as the program runs.
    static const std::vector<EngineVirtual> known = [] {
        auto plain = [](std::string_view name, std::vector<gdx::VariantType> arguments) {
            EngineVirtual out;
            out.name = name;
            out.arguments = std::move(arguments);
            return out;
        };
        auto input = [&plain](std::string_view name) {
            EngineVirtual out = plain(name, {gdx::variant_type::object});
            out.argument_classes = {"InputEvent"};
            return out;
        };
        EngineVirtual warnings = plain("_get_configuration_warnings", {});
        warnings.has_result = true;
        return std::vector<EngineVirtual>{
            plain("_process", {gdx::variant_type::floating}),
            plain("_physics_process", {gdx::variant_type::floating}),
            plain("_enter_tree", {}),
            plain("_exit_tree", {}),
            plain("_ready", {}),
            std::move(warnings),
            input("_input"),
            input("_shortcut_input"),
            input("_unhandled_input"),
            input("_unhandled_key_input"),
        };
    }();
    return known;
}

// One type of a signature as the refusal spells it: its variant type, then an object's class.
std::string TypeText(gdx::VariantType type, std::string_view class_name) {
    std::string out = "type " + std::to_string(type);
    if (type == gdx::variant_type::object && !class_name.empty()) {
        out += " " + std::string(class_name);
    }
    return out;
}

// Spells a whole signature for the mismatch message, with the receiver standing as the first
// parameter. One non-object argument of type N and no result, with receiver "Receiver", gives
// "func(Receiver, type N)". The class list may be shorter than the argument list; an argument
// beyond its end is printed without a class.
std::string TypeList(std::span<const gdx::VariantType> arguments,
                     std::span<const std::string_view> classes, bool has_result,
                     gdx::VariantType result, std::string_view result_class,
                     std::string_view receiver) {
    std::string out = "func(" + std::string(receiver);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        out += ", " + TypeText(arguments[i], i < classes.size() ? classes[i] : "");
    }
    out += ")";
    if (has_result) {
        out += " " + TypeText(result, result_class);
    }
    return out;
}

// Whether a game operation's types are those of the engine virtual, object classes included.
bool SameShape(const MethodDescription& method, const EngineVirtual& engine_virtual) {
    // The class name counts only for objects and must be equal: a base or derived class of the
    // expected one does not match. For other types a differing class name is ignored.
    auto same = [](const TypeDescription& type, gdx::VariantType expected,
                   std::string_view expected_class) {
        return type.type == expected &&
               (expected != gdx::variant_type::object || type.class_name == expected_class);
    };
    if (method.arguments.size() != engine_virtual.arguments.size() ||
        method.has_result != engine_virtual.has_result) {
        return false;
    }
    for (std::size_t i = 0; i < method.arguments.size(); ++i) {
        // A virtual that lists fewer classes than arguments expects an empty class name for the
        // rest, so an object argument there matches only a description without a class.
        const std::string_view expected_class =
            i < engine_virtual.argument_classes.size() ? engine_virtual.argument_classes[i] : "";
        if (!same(method.arguments[i], engine_virtual.arguments[i], expected_class)) {
            return false;
        }
    }
    // Without a result on either side the result types are not compared, as they carry no meaning
    // then.
    return !method.has_result ||
           same(method.result, engine_virtual.result, engine_virtual.result_class);
}
Error Refuse(std::string_view class_name, std::string_view why) {
    return Error("classdb.Register: " + std::string(class_name) + ": " + std::string(why));
}
} // namespace

// An explicit name is used exactly as written; only the member's own name is converted to snake
// case.
std::string EngineName(std::string_view explicit_name, std::string_view member) {
    return explicit_name.empty() ? gd::String::ToSnakeCase(member) : std::string(explicit_name);
}

namespace {
// Declared ahead because the two functions call each other: ReleaseWaiting registers children
// through RegisterNow, and RegisterNow ends by calling ReleaseWaiting.
Result<gdx::ExtensionClassID> RegisterNow(ClassDescription description);
// Reports a registration that ran later than it was asked for.
void ReportLate(const Result<gdx::ExtensionClassID>& result) {
    // Nobody is left to receive the result of a queued registration, so its error goes to the log;
    // a success is silent.
    if (!result.ok()) {
        Host.Log.Error(result.error().message(), "", "classdb.Register", __FILE__, __LINE__, false);
    }
}

// Takes registry_mutex itself. RegisterFrom, which already holds that lock when it looks for a
// parent, searches the list directly instead of calling this.
bool IsRegistered(std::string_view name) {
    std::lock_guard lock(registry_mutex);
    return std::any_of(registered.begin(), registered.end(),
                       [&](const auto& known) { return known->name == name; });
}

// Runs, in queueing order, the registrations that waited for `parent`.
void ReleaseWaiting(std::string_view parent) {
    // The matching descriptions are moved out under the lock and registered after it is released,
    // because RegisterNow takes the same mutex and can come back here. That recursion walks down a
    // chain: once A is registered it releases B, and B then releases C.
    std::vector<ClassDescription> ready;
    {
        std::lock_guard lock(registry_mutex);
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (it->parent == parent) {
                ready.push_back(std::move(*it));
                // Erasing yields the next element, so the iterator advances only in the other
                // branch.
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (ClassDescription& description : ready) {
        ReportLate(RegisterNow(std::move(description)));
    }
}

// The editor level's list belongs to one load of the library: at unload it is emptied and may
// run again at the next load's editor level. Booked once per load, under the registry lock.
bool editor_reset_booked = false;
void BookEditorReset() {
    if (editor_reset_booked) {
        return;
    }
    editor_reset_booked = true;
    // The clean-up runs later, outside the caller's lock, and so takes its own. Clearing the
    // booking flag with the rest lets the next load book again.
    cleanup::RegisterCleanup([] {
        std::lock_guard reset(registry_mutex);
        editor_level_reached = false;
        editor_waiting.clear();
        editor_reset_booked = false;
    });
}

// Looks through both queues without locking, so the caller must hold registry_mutex. Classes
// already registered are not covered; RegisterNow refuses those.
bool Queued(std::string_view name) {
    const auto named = [&](const ClassDescription& queued) { return queued.name == name; };
    return std::any_of(waiting.begin(), waiting.end(), named) ||
           std::any_of(editor_waiting.begin(), editor_waiting.end(), named);
}

// `startup_list`: run from the scene level's list, whose moment is the end of linking, so the
// registration is not queued there again.
Result<gdx::ExtensionClassID> RegisterFrom(ClassDescription description, bool startup_list) {
    // A description that misplaced a modifier is refused whenever it is registered.
    if (!description.misuse.empty()) {
        return Refuse(description.name, description.misuse);
    }
    // One hold of the lock covers the duplicate check and the push onto a queue, so two threads
    // cannot both queue the same name.
    std::unique_lock lock(registry_mutex);
    if (Queued(description.name)) {
        return Refuse(description.name, "registered twice");
    }
    // A class with an editor parent waits for the editor level's list, even when the engine is
    // linked; that list runs once, so one asked for after it never registers.
    if (description.editor_only) {
        BookEditorReset();
        editor_waiting.push_back(std::move(description));
        // A zero id means the class was accepted but is not registered yet. If it is refused
        // later, the caller does not hear of it; ReportLate writes it to the log.
        return gdx::ExtensionClassID{0};
    }
    // Before the engine classes are linked, the registration waits for the scene level's list.
    if (!linking::Linked() && !startup_list) {
        lock.unlock();
        // Once: the list runs again at a later load of the library, which registers afresh.
        auto later = std::make_shared<std::optional<ClassDescription>>(std::move(description));
        // Copies of this lambda share one optional through the pointer, so the exchange below
        // empties it for all of them and a second run finds nothing to do.
        startup::StartupFunctions().emplace_back([later] {
            if (std::optional<ClassDescription> queued = std::exchange(*later, std::nullopt)) {
                // Passing true skips the linking test that queued the class, but the other rules
                // still hold: the class can be refused as a duplicate or go on to wait for its
                // parent.
                ReportLate(RegisterFrom(std::move(*queued), true));
            }
        });
        return gdx::ExtensionClassID{0};
    }
    // Only a parent written by the game can be missing at this point. The child is parked in
    // waiting, and the RegisterNow call that registers the parent picks it up at its end.
    if (description.parent_is_game_class &&
        std::none_of(registered.begin(), registered.end(),
                     [&](const auto& known) { return known->name == description.parent; })) {
        waiting.push_back(std::move(description));
        return gdx::ExtensionClassID{0};
    }
    // RegisterNow locks registry_mutex in several places of its own, so the lock must be released
    // before the call.
    lock.unlock();
    return RegisterNow(std::move(description));
}
} // namespace

// The public entry. It returns the class's id when registration happens at once, zero when the
// class was queued, and an error when it was refused.
Result<gdx::ExtensionClassID> Register(ClassDescription description) {
    return RegisterFrom(std::move(description), false);
}

// Registers the classes held back for the editor level. The flag turns repeated calls into no-ops
// until the booked clean-up or UnregisterAll resets it.
void RegisterEditorLevel() {
    std::vector<ClassDescription> ready;
    {
        std::lock_guard lock(registry_mutex);
        if (editor_level_reached) {
            return;
        }
        editor_level_reached = true;
        BookEditorReset();
        // The queue is taken over under the lock and worked off after it, since Register locks the
        // same mutex. A moved-from vector has no guaranteed content, hence the explicit clear that
        // follows.
        ready = std::move(editor_waiting);
        editor_waiting.clear();
    }
    for (ClassDescription& description : ready) {
        description.editor_only = false; // its moment has come: the usual rules decide the rest
        // Going through Register again, and not straight to RegisterNow, lets an editor class
        // whose game-class parent is still unregistered move on to the waiting list.
        ReportLate(Register(std::move(description)));
    }
}

// Gives one line per parked class, such as "Boss waits for Enemy". Classes held for the editor
// level or for linking are not listed.
std::vector<std::string> WaitingForParents() {
    std::lock_guard lock(registry_mutex);
    std::vector<std::string> out;
    for (const ClassDescription& queued : waiting) {
        out.push_back(queued.name + " waits for " + queued.parent);
    }
    return out;
}

namespace {
// Registers one class at once; the caller must not hold registry_mutex. It runs in three stages:
// check everything, fill the record that engine callbacks reach through its id, then announce the
// class to the engine followed by its constants, static methods, properties, signals and methods.
// Singletons, the editor plugin and waiting children come last because they need the finished
// class.
Result<gdx::ExtensionClassID> RegisterNow(ClassDescription description) {
    const std::string& name = description.name;
    // RegisterFrom compares the name with the queues only, so a name that is already registered is
    // caught here.
    if (IsRegistered(name)) {
        return Refuse(name, "registered twice");
    }
    if (name.empty() || description.parent.empty() || !description.make) {
        return Refuse(name, "a class needs a name, a parent and a constructor");
    }
    // Pointers to the class are checked against its declared name when read back.
    if (!description.declared_name.empty() && description.declared_name != name) {
        return Refuse(name, "its class_name is " + description.declared_name);
    }
    // The type is required because MakeSingleton below dereferences it. The name must be longer
    // than the prefix: "GoSingletonAudio" passes and leaves "Audio", while "GoSingleton" alone is
    // refused.
    if (description.singleton &&
        (description.type == nullptr || !name.starts_with(detail::singleton_prefix) ||
         name.size() == detail::singleton_prefix.size())) {
        return Refuse(name, "a singleton class's name is GoSingleton followed by the singleton's");
    }
    // A ShaderMaterial keeps the engine's own members only.
    if (description.shader_material) {
        // Clearing comes before the name checks, so dropped members cannot cause a clash. Virtuals
        // and static methods are kept.
        description.properties.clear();
        description.methods.clear();
        description.signals.clear();
        description.constants.clear();
    }
    // Every check comes before the first engine call, so a refusal registers nothing.
    std::set<std::string> taken;
    auto record = std::make_shared<ClassRecord>();
    record->name = name;
    for (PropertyDescription& property : description.properties) {
        std::string engine_name = EngineName(property.engine_name, property.member);
        // One set holds the names of properties, operations, static methods, signals and
        // constants, so a clash between kinds is refused too: a property "speed" and a signal
        // "speed" cannot coexist. Virtuals do not enter it.
        if (!taken.insert(engine_name).second) {
            return Refuse(name, "two members share the engine name " + engine_name);
        }
        // The description is moved into the record, so later steps read properties from there. The
        // engine-side name stays null until every check has passed.
        record->properties.push_back({std::move(property), engine_name, nullptr});
    }
    // Sorting must come before method_names is filled: from then on name m belongs to method m,
    // and both the documentation and the final push rely on that pairing.
    std::stable_sort(description.methods.begin(), description.methods.end(),
                     [](const MethodDescription& a, const MethodDescription& b) {
                         return a.operation < b.operation;
                     });
    std::vector<std::string> method_names;
    for (const MethodDescription& method : description.methods) {
        // Fifteen arguments pass and sixteen are refused; the receiver is not counted.
        if (method.arguments.size() > max_arguments) {
            return Refuse(name, method.operation + " takes more than fifteen arguments");
        }
        std::string engine_name = EngineName(method.engine_name, method.operation);
        if (!taken.insert(engine_name).second) {
            return Refuse(name, "two operations share the engine name " + engine_name);
        }
        method_names.push_back(std::move(engine_name));
    }
    for (const MethodDescription& method : description.static_methods) {
        if (method.arguments.size() > max_arguments) {
            return Refuse(name, method.engine_name + " takes more than fifteen arguments");
        }
        // A static method has no fallback to a converted operation name, so an empty engine name
        // is refused along with a taken one.
        if (method.engine_name.empty() || !taken.insert(method.engine_name).second) {
            return Refuse(name,
                          "a static method needs an engine name of its own: " + method.engine_name);
        }
    }
    // Virtuals: the engine virtual whose converted name is the operation, its shape checked now
    // rather than when the engine first asks, so a mismatch is a refusal and not an abort.
    std::vector<std::pair<std::string_view, std::size_t>> bound_virtuals;
    // Checked virtuals are remembered as an engine name and an index. The descriptions themselves
    // are moved into method records only after the last refusal.
    for (std::size_t v = 0; v < description.virtuals.size(); ++v) {
        const MethodDescription& method = description.virtuals[v];
        const std::vector<EngineVirtual>& offered =
            description.engine_virtuals.empty() ? NodeVirtuals() : description.engine_virtuals;
        bool found = false;
        for (const EngineVirtual& engine_virtual : offered) {
            // The engine's name is converted and compared with the operation: "_physics_process"
            // becomes "PhysicsProcess" and matches an operation of that name.
            if (ConvertName(engine_virtual.name) != method.operation) {
                continue;
            }
            if (!SameShape(method, engine_virtual)) {
                const std::vector<gdx::VariantType> arguments = VariantTypes(method.arguments);
                std::vector<std::string_view> classes;
                for (const TypeDescription& argument : method.arguments) {
                    classes.push_back(argument.class_name);
                }
                return Error("gdextension.RegisterClass: Method " + name + "." + method.operation +
                             " does not match ." + std::string(engine_virtual.name) + "\nis " +
                             TypeList(arguments, classes, method.has_result, method.result.type,
                                      method.result.class_name, name) +
                             " want " +
                             TypeList(engine_virtual.arguments, engine_virtual.argument_classes,
                                      engine_virtual.has_result, engine_virtual.result,
                                      engine_virtual.result_class, "Receiver"));
            }
            // The engine's result slot of an object virtual is its own reference when the class
            // is reference-counted; writing a bare pointer there would lose a reference.
            if (engine_virtual.has_result && engine_virtual.result == gdx::variant_type::object) {
                return Error("gdextension.RegisterClass: Method " + name + "." + method.operation +
                             " overrides ." + std::string(engine_virtual.name) +
                             ", whose result is an object (" +
                             std::string(engine_virtual.result_class) +
                             "); a virtual cannot hand an object back to the engine here");
            }
            // Ready goes through the same shape check but is not bound as a virtual; it is kept
            // apart in the record's ready field further down.
            if (method.operation != "Ready") {
                bound_virtuals.emplace_back(engine_virtual.name, v);
            }
            found = true;
            break; // a wrapper's list names a virtual once, nearest class first
        }
        // An operation missing from the list the class brought along is refused. When the node
        // list merely stood in for an absent one, an unmatched operation passes and stays unbound.
        if (!found && !description.engine_virtuals.empty()) {
            return Refuse(name,
                          method.operation + " overrides no virtual of " + description.parent);
        }
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> signal_names;
    for (const SignalDescription& signal : description.signals) {
        const std::string text = signal.engine_name.empty() ? gd::String::ToSnakeCase(signal.member)
                                                            : signal.engine_name;
        // The text may carry argument names, as in "hit(damage,source)". Only the part before the
        // parenthesis becomes the signal's name, and a text that starts with the parenthesis is
        // refused for lack of one.
        auto names = SignalNames(text, signal.arguments.size(), signal.default_names);
        if (names.first.empty() || !taken.insert(names.first).second) {
            return Refuse(name, "a signal needs a name of its own: " + text);
        }
        signal_names.push_back(std::move(names));
    }
    for (const ConstantDescription& constant : description.constants) {
        if (!taken.insert(constant.name).second) {
            return Refuse(name, "two constants share the engine name " + constant.name);
        }
    }
    // The constants of the enumeration types the class's properties and methods are the first
    // to use: those an earlier class used stay with that class.
    {
        std::set<const EnumerationDescription*> enumerations;
        {
            std::lock_guard lock(registry_mutex);
            // The checks work on a copy, so a refused class claims no enumeration. The real claim
            // is made in register_enumeration, when the constants are handed over.
            enumerations = registered_enumerations;
        }
        const auto check = [&](const TypeDescription& type) -> std::optional<std::string> {
            // A failed insert means that an earlier class, or an earlier member of this one,
            // already uses the enumeration. Its constants are then skipped; checking them twice
            // would make them clash with themselves.
            if (type.enumeration == nullptr || !enumerations.insert(type.enumeration).second) {
                return std::nullopt;
            }
            for (const ConstantDescription& constant : type.enumeration->constants) {
                if (!taken.insert(constant.name).second) {
                    return constant.name;
                }
            }
            return std::nullopt;
        };
        std::optional<std::string> clash;
        for (const PropertyRecord& property : record->properties) {
            // The first clash is kept and no further checks run, so the refusal names the constant
            // that was met first.
            clash = clash ? clash : check(property.description.type);
        }
        for (const MethodDescription& method : description.methods) {
            for (const TypeDescription& argument : method.arguments) {
                clash = clash ? clash : check(argument);
            }
            clash = clash ? clash : check(method.result);
        }
        if (clash) {
            return Refuse(name, "two constants share the engine name " + *clash);
        }
    }

    // The last refusal lies behind this line. From here on the function changes shared and engine
    // state and ends by returning the id.
    const bool in_editor = gd::classdb::Engine::IsEditorHint();
    if (in_editor) {
        docgen::LoadLibraryDocumentation(); // once, before the first class is registered
    }
    for (PropertyRecord& property : record->properties) {
        property.engine_name = std::make_shared<const OwnedName>(property.name);
    }
    record->engine_name = std::make_unique<OwnedName>(name);
    // A game-class parent lends its own nearest engine class.
    record->engine_class_text =
        description.engine_class.empty() ? description.parent : description.engine_class;
    {
        std::lock_guard lock(registry_mutex);
        // When the description names no engine class and its parent is a registered game class,
        // the parent's values are taken over. If Enemy rests on Node2D, a Boss derived from Enemy
        // gets Node2D as well, and it counts as reference-counted if Enemy does. An explicit
        // engine class leaves both values alone.
        for (const auto& known : registered) {
            if (description.engine_class.empty() && known->name == description.parent) {
                record->engine_class_text = known->engine_class_text;
                description.refcounted = description.refcounted || known->refcounted;
            }
        }
    }
    record->engine_class = std::make_unique<OwnedName>(record->engine_class_text);
    // The callables are moved out of the description, so code below must use the record's copies,
    // as the singleton step does with make.
    record->make = std::move(description.make);
    record->keepalive = std::move(description.keepalive);
    record->release = std::move(description.release);
    record->on_free = description.on_free;
    record->game_value = description.game_value;
    record->to_string = description.to_string;
    record->main_loop = description.main_loop;
    record->refcounted = description.refcounted;
    record->type = description.type;
    record->on_create = description.on_create;
    record->singleton_members = std::move(description.singleton_members);
    record->hooks = description.hooks;
    record->is_class = description.is_class;
    record->children = std::move(description.children);
    for (std::size_t i = 0; i < description.signals.size(); ++i) {
        // Only signals with something to bind or open get an entry in the record. The others are
        // still announced to the engine below.
        if (description.signals[i].bind || description.signals[i].open) {
            record->signal_members.push_back({signal_names[i].first,
                                              std::move(description.signals[i].bind),
                                              std::move(description.signals[i].open)});
        }
    }
    for (const MethodDescription& method : description.virtuals) {
        // Copied and not moved, because the description's list of virtuals is still in use.
        if (method.operation == "Ready" && method.arguments.empty()) {
            record->ready = std::make_shared<const MethodDescription>(method);
        }
    }
    record->tool = description.tool;
    record->in_editor = in_editor;
    for (const auto& [engine_name, v] : bound_virtuals) {
        VirtualRecord bound;
        bound.engine_name = std::make_unique<OwnedName>(engine_name);
        // An index appears in bound_virtuals at most once, since the search stops at its first
        // match, so no description is moved twice.
        bound.method = methods.New(std::make_shared<const MethodRecord>(
            MethodRecord{std::move(description.virtuals[v]), engine_name == "_draw", name}));
        record->virtuals.push_back(std::move(bound));
    }
    const OwnedName parent(description.parent);
    const OwnedString icon(description.icon);
    // This handle belongs to the record's engine_name and is used by the engine calls below; it is
    // good only while the record keeps that name.
    const gdx::StringName class_name = record->engine_name->get();
    // The record enters the handle table before the engine is told of the class, because the
    // engine is given this id to refer to it by.
    const gdx::ExtensionClassID id = classes.New(record);
    record->id = id;
    Host.ClassDB.Register.Class(class_name, parent.get(), id, false, false, true, false,
                                icon.get());
    {
        // From this point a second registration under the name is refused, and a child that names
        // this class as its parent no longer has to wait.
        std::lock_guard lock(registry_mutex);
        registered.push_back(record);
    }
    // The release order means that a thread which reads the new count with acquire order also sees
    // the record appended above.
    internal::GameClassGeneration.fetch_add(1, std::memory_order_release);
    if (record->type != nullptr) {
        std::unique_lock lock(types_mutex);
        // If the same C++ type is registered under another name, lookups by type find the latest
        // record.
        registered_types.insert_or_assign(std::type_index(*record->type), record);
    }
    // Clean-ups run newest first, so classes leave in reverse order of registration.
    cleanup::RegisterCleanup([weak = std::weak_ptr<const ClassRecord>(record)] {
        // The clean-up holds only a weak pointer, so it does not keep the record alive and does
        // nothing if the record has already gone.
        if (const auto type = weak.lock()) {
            Remove(*type);
        }
    });

    const OwnedName empty_name("");
    // The engine reads pushed names and texts when the list is registered, not when pushed.
    std::vector<std::unique_ptr<OwnedName>> pushed_names;
    std::vector<std::unique_ptr<OwnedString>> pushed_texts;
    // Each enumeration type's constants, once per load, under the class whose property or
    // method uses it first; a later class's members still carry the enumeration hint.
    auto register_enumeration = [&](const TypeDescription& type) {
        if (type.enumeration == nullptr) {
            return;
        }
        {
            std::lock_guard lock(registry_mutex);
            // The insert tests and claims in one step under the lock, so two threads cannot both
            // register the same constants. The lock is released before the engine calls.
            if (!registered_enumerations.insert(type.enumeration).second) {
                return;
            }
        }
        const OwnedName enumeration_name(type.enumeration->name);
        for (const ConstantDescription& constant : type.enumeration->constants) {
            const OwnedName constant_name(constant.name);
            Host.ClassDB.Register.Constant(class_name, enumeration_name.get(), constant_name.get(),
                                           constant.value, false);
        }
    };
    auto push_property = [&](gdx::PropertyList list, const TypeDescription& type,
                             std::string_view property_name) {
        // The enumeration goes to the engine before the member that uses it is pushed.
        register_enumeration(type);
        std::string hint_string = type.hint_string;
        // A typed array without a hint string of its own is described by its element type; an
        // explicit hint string wins.
        if (type.hint == Hint::ArrayType && hint_string.empty()) {
            hint_string = EngineTypeName(type.element);
        }
        // Each name sits in its own allocation, so this reference survives the next push even when
        // that makes the vector grow and move its pointers.
        const OwnedName& engine_name =
            *pushed_names.emplace_back(std::make_unique<OwnedName>(property_name));
        const OwnedName& engine_class =
            *pushed_names.emplace_back(std::make_unique<OwnedName>(type.class_name));
        const OwnedString& engine_hint =
            *pushed_texts.emplace_back(std::make_unique<OwnedString>(hint_string));
        // For a nil type the extra flag tells the engine that the member holds any variant;
        // without it nil would read as having no value.
        const std::uint32_t flags = type.type == gdx::variant_type::nil
                                        ? usage::storage_editor | usage::nil_is_variant
                                        : usage::storage_editor;
        Host.ClassDB.PropertyList.Push(list, type.type, engine_name.get(), engine_class.get(),
                                       static_cast<std::uint32_t>(type.hint), engine_hint.get(),
                                       flags, 0);
    };
    // Pushes one method onto `list`: its arguments numbered from `first` ("arg_1" for an
    // operation, "arg_0" for a plain function), its first result as "result". The argument and
    // result lists go to `lists`, freed once the engine has the methods.
    std::vector<gdx::PropertyList> lists;
    std::vector<std::unique_ptr<OwnedName>> names;
    auto push_method = [&](gdx::MethodList list, MethodDescription method,
                           std::string_view method_name) {
        const std::size_t first = method.is_static ? 0 : 1;
        gdx::PropertyList arguments =
            Host.ClassDB.PropertyList.Make(static_cast<gdx::Int>(method.arguments.size()));
        for (std::size_t i = 0; i < method.arguments.size(); ++i) {
            push_property(arguments, method.arguments[i], "arg_" + std::to_string(i + first));
        }
        // The list is made even when there is no result, so the method push below is given a list
        // in either case.
        gdx::PropertyList result = Host.ClassDB.PropertyList.Make(method.has_result ? 1 : 0);
        if (method.has_result) {
            push_property(result, method.result, "result");
        }
        lists.push_back(arguments);
        lists.push_back(result);
        names.push_back(std::make_unique<OwnedName>(method_name));
        // Whatever is needed from the method is read by this line, because the next statement
        // moves it into its record.
        const std::uint32_t flags = method.is_static ? gdx::method_flag::is_static : 0;
        const gdx::FunctionID method_id = methods.New(
            std::make_shared<const MethodRecord>(MethodRecord{std::move(method), false, name}));
        Host.ClassDB.MethodList.Push(list, names.back()->get(), method_id, flags, result, arguments,
                                     0, nullptr);
    };
    auto free_lists = [&] {
        // Lists are freed newest first. Clearing afterwards matters because this runs after each
        // static method and once more after the operations, and a list must not be freed twice.
        for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
            Host.ClassDB.PropertyList.Free(*it);
        }
        lists.clear();
    };
    // The class's own constants and plain functions come first, before its members.
    for (const ConstantDescription& constant : description.constants) {
        const OwnedName constant_name(constant.name);
        Host.ClassDB.Register.Constant(class_name, empty_name.get(), constant_name.get(),
                                       constant.value, false);
    }
    for (MethodDescription& method : description.static_methods) {
        gdx::MethodList list = Host.ClassDB.MethodList.Make(1);
        // The name is copied first: push_method takes over the method, and the view it is given
        // must not point into the object being moved.
        const std::string method_name = method.engine_name;
        push_method(list, std::move(method), method_name);
        Host.ClassDB.Register.Methods(class_name, list);
        Host.ClassDB.MethodList.Free(list);
        free_lists();
    }
    auto register_property = [&](const PropertyRecord& property) {
        gdx::PropertyList list = Host.ClassDB.PropertyList.Make(1);
        push_property(list, property.description.type, property.name);
        Host.ClassDB.Register.Property(class_name, list, empty_name.get(), empty_name.get());
        Host.ClassDB.PropertyList.Free(list);
    };
    // Each group is announced before its first property; the order keeps a group together.
    const std::string* group = nullptr;
    for (const PropertyRecord* property : RegistrationOrder(*record)) {
        const std::string& own = property->description.group;
        // A group is announced when a property has one and it differs from the previous
        // property's. For the groups "", "Stats", "Stats", "Move" that makes two announcements:
        // "Stats" before the second property and "Move" before the fourth.
        if (!own.empty() && (group == nullptr || *group != own)) {
            const OwnedString group_name(own);
            const OwnedString prefix("");
            Host.ClassDB.Register.PropertyGroup(class_name, group_name.get(), prefix.get());
        }
        // This points into the record's own property, which outlives the loop, so no copy of the
        // text is needed.
        group = &own;
        register_property(*property);
    }

    for (std::size_t i = 0; i < description.signals.size(); ++i) {
        const SignalDescription& signal = description.signals[i];
        // Signals are never reordered, so index i still pairs each one with its checked names.
        // SignalNames was given the argument count, so there is exactly one name per argument.
        const auto& [signal_name, argument_names] = signal_names[i];
        gdx::PropertyList arguments =
            Host.ClassDB.PropertyList.Make(static_cast<gdx::Int>(signal.arguments.size()));
        for (std::size_t a = 0; a < signal.arguments.size(); ++a) {
            const OwnedName& argument =
                *pushed_names.emplace_back(std::make_unique<OwnedName>(argument_names[a]));
            // The list of classes may be shorter than the list of arguments; the rest are pushed
            // with an empty class name.
            const OwnedName& argument_class =
                *pushed_names.emplace_back(std::make_unique<OwnedName>(
                    a < signal.argument_classes.size() ? signal.argument_classes[a] : ""));
            const OwnedString& hint = *pushed_texts.emplace_back(std::make_unique<OwnedString>(""));
            Host.ClassDB.PropertyList.Push(arguments, signal.arguments[a], argument.get(),
                                           argument_class.get(), 0, hint.get(), 0, 0);
        }
        const OwnedName engine_signal(signal_name);
        Host.ClassDB.Register.Signal(class_name, engine_signal.get(), arguments);
        Host.ClassDB.PropertyList.Free(arguments);
    }

    gdx::MethodList list =
        Host.ClassDB.MethodList.Make(static_cast<gdx::Int>(description.methods.size()));
    // The class's documentation: the preloaded record completed with what the class declares.
    docgen::Class documentation;
    if (in_editor) {
        // This has to run before the loop below, which moves the operations out of the description
        // that the documentation is built from.
        documentation = ClassDocumentation(description, *record, method_names, signal_names);
    }
    for (std::size_t m = 0; m < description.methods.size(); ++m) {
        push_method(list, std::move(description.methods[m]), method_names[m]);
    }
    Host.ClassDB.Register.Methods(class_name, list);
    Host.ClassDB.MethodList.Free(list);
    // The argument and result lists are freed only here, after the methods that refer to them have
    // been registered.
    free_lists();

    if (in_editor) {
        docgen::HandOver(documentation);
    }
    // The hook runs once the class and its members are known to the engine.
    if (description.on_register != nullptr) {
        description.on_register();
    }
    // An editor plugin registered inside the editor joins the editor's plugins.
    if (description.editor_plugin && record->in_editor) {
        // The plugin is added by class name, so the class must already be registered.
        Host.Editor.AddPlugin(class_name);
        record->plugin_added = true;
    }
    if (description.singleton) {
        // The instance is made after all members are registered. Its name is the rest after the
        // prefix, so "GoSingletonAudio" becomes "Audio".
        detail::MakeSingleton(*record->type, name.substr(detail::singleton_prefix.size()),
                              record->make(), description.node);
    }
    const std::string registered_name = name;
    // Children are released last, so each finds its parent complete in the engine, members
    // included. A refused child is logged and does not change this class's result.
    ReleaseWaiting(registered_name);
    return id;
}
} // namespace

void WarnMismatchedExtension() {
    classdb::Engine::RaiseWarning(
        std::string("classdb.Register: embedded Extension type must match the registered type\n"
                    "A game class derives from Extension<Class, EngineBase> with its own type "
                    "as Class."));
}

void UnregisterAll() {
    // Singletons end first, while the classes they are instances of are still registered.
    detail::EndSingletons();
    std::vector<std::shared_ptr<const ClassRecord>> removing;
    {
        std::lock_guard lock(registry_mutex);
        // The copied pointers keep the records alive through their removal, which runs after the
        // lock is released. Classes still queued are dropped, and forgetting the enumerations lets
        // a later load register their constants again.
        removing = registered;
        waiting.clear();
        editor_waiting.clear();
        editor_level_reached = false;
        registered_enumerations.clear();
        docgen::Forget();
    }
    // A child registers only after its game-class parent, so walking backwards removes children
    // before the classes they derive from.
    for (auto it = removing.rbegin(); it != removing.rend(); ++it) {
        Remove(**it);
    }
}

// Splits a signal's text into its name and exactly argument_count argument names, filling gaps
// from the defaults and then by position. With three arguments and no defaults, "hit(damage,)"
// yields "hit" and "damage", "arg2", "arg3".
std::pair<std::string, std::vector<std::string>>
SignalNames(std::string_view text, std::size_t argument_count,
            std::span<const std::string> defaults) {
    std::vector<std::string> names;
    const std::size_t open = text.find('(');
    std::string name(text.substr(0, open));
    // Without a parenthesis, or with nothing after it, no names are read and all of them come from
    // the fill step below.
    if (open != std::string_view::npos && open + 1 < text.size()) {
        std::string_view rest = text.substr(open + 1);
        // The closing parenthesis is optional: "hit(damage" and "hit(damage)" give the same names.
        if (!rest.empty() && rest.back() == ')') {
            rest.remove_suffix(1);
        }
        while (true) {
            const std::size_t comma = rest.find(',');
            // Names are taken as written, spaces included. Two commas in a row, or one at the end,
            // leave an empty name to be filled below.
            names.emplace_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
    }
    // The list is first grown to cover every argument so that missing names are filled in, and cut
    // to the count at the end. With one argument, "hit(a,b)" keeps only "a".
    names.resize(std::max(names.size(), argument_count));
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) {
            names[i] = i < defaults.size() ? defaults[i] : "arg" + std::to_string(i + 1);
        }
    }
    names.resize(argument_count);
    return {std::move(name), std::move(names)};
}

// Turns an engine virtual's name into the operation name a game class uses, dropping underscores
// and capitalising the letter after each: "_unhandled_key_input" becomes "UnhandledKeyInput". The
// special cases match the exact name only, so "_seek" still becomes "Seek".
std::string ConvertName(std::string_view engine_virtual) {
    // Two names whose plain title case would clash with operations of their own.
    if (engine_virtual == "seek") {
        return "SeekTo";
    }
    if (engine_virtual == "type_string") {
        return "TypeToString";
    }
    std::string out;
    bool start = true;
    for (const char c : engine_virtual) {
        // Leading, trailing and repeated underscores leave no trace beyond the capital that
        // follows them.
        if (c == '_') {
            start = true;
            continue;
        }
        // The character functions are undefined for negative values, which a plain char can hold,
        // so the byte is made unsigned first.
        const auto byte = static_cast<unsigned char>(c);
        out += static_cast<char>(start ? std::toupper(byte) : std::tolower(byte));
        start = false;
    }
    return out;
}
} // namespace gd::gdclass
