// The registrar, the class and instance tables and the engine callbacks that work from them.
#include "internal/gdclass/gdclass.h"

#include "classdb/RefCounted/RefCounted.h"
#include "internal/abort.h"
#include "internal/cleanup/cleanup.h"
#include "internal/convert/engine.h"
#include "internal/gdclass/binding_classes.h"
#include "internal/gdclass/documentation.h"
#include "internal/gdclass/engine_classes.h"
#include "internal/gdclass/singletons.h"
#include "internal/gdextension/callbacks.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/host.h"
#include "internal/linking/linking.h"
#include "internal/pointers/pointers.h"
#include "internal/ring/ring.h"
#include "internal/strings/strings.h"
#include "internal/threadsafe/threadsafe.h"
#include "internal/variant.h"
#include "startup/engine_calls.h"
#include "startup/startup.h"
#include "variant/Signal/engine.h"
#include "variant/String/search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace gd::gdclass {

namespace {

using gdx::Host;

constexpr std::int32_t crash_notification = 2012;
constexpr std::int32_t ready_notification = 13;

// The engine's call shapes carry at most fifteen arguments.
constexpr std::size_t max_arguments = 15;

// An engine text value (String or StringName) the library made and frees itself.
template <typename Raw, gdx::VariantType Type>
class OwnedText {
public:
    explicit OwnedText(Raw raw) : raw_(raw) {}
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    ~OwnedText() {
        if (raw_.raw != 0) {
            gdx::variant_ptr_destructors[Type](&raw_);
        }
    }
    Raw get() const noexcept { return raw_; }

private:
    Raw raw_;
};

struct OwnedName : OwnedText<gdx::StringName, gdx::variant_type::string_name> {
    explicit OwnedName(std::string_view text) : OwnedText(Host.Strings.Intern.UTF8(text)) {}
};

struct OwnedString : OwnedText<gdx::String, gdx::variant_type::string> {
    explicit OwnedString(std::string_view text) : OwnedText(Host.Strings.Decode.UTF8(text)) {}
};

std::string TextOf(gdx::String text) {
    const gdx::Int length = Host.Strings.Encode.UTF8(text, {});
    std::string out(static_cast<std::size_t>(std::max<gdx::Int>(length, 0)), '\0');
    Host.Strings.Encode.UTF8(text,
                             std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
    return out;
}

struct PropertyRecord {
    PropertyDescription description;
    std::string name;
    std::shared_ptr<const OwnedName> engine_name; // made once, compared by identity
};

struct MethodRecord {
    MethodDescription description;
    // A draw handler: what it drew, buffered in the ring, reaches the engine before the draw
    // ends, however deep in other callbacks the engine called it.
    bool flush_after = false;
};

// A virtual the library binds: its engine name, made once and compared by identity.
struct VirtualRecord {
    std::unique_ptr<OwnedName> engine_name;
    gdx::FunctionID method = 0;
};

// A signal member, bound on every new instance to the engine signal of that name.
struct SignalBinding {
    std::string name;
    std::function<void(Instance&, const gd::Signal::Any&)> bind; // a signal member
    decltype(SignalDescription::open) open;                      // or a channel member
};

std::string NameText(gdx::StringName name);

// The texts of the engine names a class's name hooks were asked about, each converted once. An
// entry holds its name in a variant, so the handle it is found by cannot be reused for another
// name while the entry lives. Bounded: past its size a name is converted on every call.
class HookNames {
public:
    // The UTF-8 of `name`; `spare` keeps a text the cache has no room for.
    std::string_view Text(gdx::StringName name, std::string& spare) const {
        std::lock_guard lock(mutex_);
        if (const auto found = entries_.find(name.raw); found != entries_.end()) {
            return found->second->text;
        }
        if (entries_.size() >= kKept) {
            spare = NameText(name);
            return spare;
        }
        auto entry = std::make_unique<Entry>();
        gdx::variant_from_type_constructors[gdx::variant_type::string_name](&entry->held, &name);
        entry->text = convert::TextOf(entry->held);
        return entries_.emplace(name.raw, std::move(entry)).first->second->text;
    }
    // Lets go of every held name, while the engine is still there to take them.
    void Clear() const noexcept {
        std::lock_guard lock(mutex_);
        for (const auto& [raw, entry] : entries_) {
            Host.Variants.Unsafe.Free(entry->held);
        }
        entries_.clear();
    }

private:
    static constexpr std::size_t kKept = 256;
    struct Entry {
        gdx::Variant held{};
        std::string text;
    };
    mutable std::mutex mutex_;
    mutable std::unordered_map<decltype(gdx::StringName::raw), std::unique_ptr<Entry>> entries_;
};

struct ClassRecord {
    std::string name;
    NameHooks hooks;
    HookNames hook_names; // only ever filled for a class with a name hook
    bool tool = false;
    bool in_editor = false; // registered while the engine runs as the editor
    std::vector<VirtualRecord> virtuals;
    gdx::ExtensionClassID id = 0;
    mutable std::atomic<bool> removed{false};
    std::unique_ptr<OwnedName> engine_name;
    std::unique_ptr<OwnedName> engine_class;
    std::string engine_class_text;
    std::function<std::unique_ptr<Instance>()> make;
    std::vector<PropertyRecord> properties;
    std::vector<Instance::KeepAliveStep> keepalive;
    std::vector<std::function<void(Instance&)>> release;
    void (*on_free)(Instance&) = nullptr;
    void* (*game_value)(Instance&) = nullptr;
    std::string (*to_string)(Instance&) = nullptr;
    bool main_loop = false;
    bool refcounted = false;
    const std::type_info* type = nullptr;
    bool (*is_class)(const Instance&) = nullptr;
    void (*on_create)(Instance&) = nullptr;
    std::vector<ChildDescription> children;
    std::vector<SignalBinding> signal_members;
    decltype(ClassDescription::singleton_members) singleton_members;
    std::shared_ptr<const MethodDescription> ready; // the game's Ready, run after the children
    bool plugin_added = false; // added to the editor's plugins, so removed from them at unload
};

} // namespace

// The library's side of the pairing: the engine reference and the walk a game value carries.
struct InstanceAccess {
    static void Pair(Instance& value, void* object,
                     const std::vector<Instance::KeepAliveStep>& steps) {
        gdreference::PinObject(&value.object_, object);
        value.keepalive_ = &steps;
    }
    static void Record(const Instance& value, gdx::ExtensionInstanceID handle,
                       bool library_made) noexcept {
        value.handle_ = handle;
        value.library_made_ = library_made;
    }
    static gdx::ExtensionInstanceID Handle(const Instance& value) noexcept { return value.handle_; }
    static bool LibraryMade(const Instance& value) noexcept { return value.library_made_; }
    static const std::type_info* Named(const Instance& value) noexcept { return value.named_; }
    static gdreference::Object& Reference(const Instance& value) noexcept { return value.object_; }
};

namespace {

struct InstanceRecord {
    std::shared_ptr<const ClassRecord> type;
    gdx::Object object = nullptr; // the paired engine object
    // The game value of an object the engine asked for, held by the record for the object's life.
    std::unique_ptr<Instance> owned;
    // The game value, owned or made by library code; null once it is gone.
    Instance* value = nullptr;
    // A library-made value whose object was handed to the engine: its end leaves the object to
    // the engine instead of freeing it.
    std::atomic<bool> engine_holds{false};
    bool library_made = false;
    // The names and texts of the last dynamic property list: its entries hold them without a
    // reference of their own, and the engine copies the entries before it frees them.
    std::vector<std::unique_ptr<OwnedName>> listed_names;
    std::vector<std::unique_ptr<OwnedString>> listed_texts;
    // The pinned engine signals the signal members are bound to, freed with the pairing.
    std::vector<gd::Signal::Handle> signals;
    // The task of the channel members, when the class has any; ended before the signals go.
    std::unique_ptr<detail::ChannelTask> channels;
};

threadsafe::Handles<std::shared_ptr<const ClassRecord>> classes;
threadsafe::Handles<std::shared_ptr<InstanceRecord>> instances;
threadsafe::Handles<std::shared_ptr<const MethodRecord>> methods;

// The registered classes by the type their extension names: how a value library code made
// finds the class that makes its engine object. Read from any thread.
std::shared_mutex types_mutex;
std::unordered_map<std::type_index, std::shared_ptr<const ClassRecord>> registered_types;

std::shared_ptr<const ClassRecord> RegisteredType(const std::type_info& type) {
    std::shared_lock lock(types_mutex);
    const auto found = registered_types.find(std::type_index(type));
    return found == registered_types.end() ? nullptr : found->second;
}

// Registration runs on the main thread, but unload may come from a clean-up elsewhere.
std::mutex registry_mutex;
std::vector<std::shared_ptr<const ClassRecord>> registered; // in registration order
// Registrations waiting for a game-class parent, in queueing order.
std::vector<ClassDescription> waiting;
// Registrations of editor classes, waiting for the editor level.
std::vector<ClassDescription> editor_waiting;
bool editor_level_reached = false;

// Whether a variant of type `held` can be given where `declared` is declared: any value for Nil,
// and an object type also takes the null object.
bool Accepts(gdx::VariantType declared, gdx::VariantType held) {
    return declared == gdx::variant_type::nil || held == declared ||
           (declared == gdx::variant_type::object && held == gdx::variant_type::nil);
}

const PropertyRecord* FindProperty(const ClassRecord& type, gdx::StringName name) {
    for (const PropertyRecord& property : type.properties) {
        if (property.engine_name->get().raw == name.raw) {
            return &property;
        }
    }
    return nullptr;
}

// The node virtuals, for a base whose wrapper lists none.
const std::vector<EngineVirtual>& NodeVirtuals() {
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
        const std::string_view expected_class =
            i < engine_virtual.argument_classes.size() ? engine_virtual.argument_classes[i] : "";
        if (!same(method.arguments[i], engine_virtual.arguments[i], expected_class)) {
            return false;
        }
    }
    return !method.has_result ||
           same(method.result, engine_virtual.result, engine_virtual.result_class);
}

void FreeSignals(InstanceRecord& record) noexcept;

// Binds each signal member to the engine signal of the new object, pinned so the sweep leaves it
// until the pairing ends. When the engine cannot give the signals, the members stay library
// lists and the failure goes to the engine's error log: the object itself is sound, so its
// creation goes on.
void BindSignals(InstanceRecord& record) {
    const std::vector<SignalBinding>& members = record.type->signal_members;
    if (members.empty()) {
        return;
    }
    try {
        for (const SignalBinding& member : members) {
            record.signals.push_back(gd::pointers::Pin(gd::Signal::NewSignalOf(
                static_cast<void*>(record.object),
                strings::InternalStringName(gd::String::As<gd::String::Name>(member.name)))));
        }
    } catch (const std::exception& failure) {
        FreeSignals(record);
        Host.Log.Error(std::string("the signals of ") + record.type->name +
                           " stay in the library: " + failure.what(),
                       "", "gdclass.BindSignals", __FILE__, __LINE__, false);
        return;
    }
    const auto hub = std::make_shared<detail::ChannelHub>();
    std::vector<detail::ChannelTask::Entry> channels;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].bind) {
            members[i].bind(*record.value, gd::Signal::FromHandle(record.signals[i]));
        } else {
            channels.push_back({members[i].open(*record.value, hub), record.signals[i]});
        }
    }
    if (!channels.empty()) {
        record.channels = std::make_unique<detail::ChannelTask>(
            startup::engine::ObjectID(static_cast<void*>(record.object)), hub, std::move(channels));
    }
}

// ---- callbacks -------------------------------------------------------------------------------

// Makes the engine object of the class for `value` and pairs the two: `owned` is the value the
// record keeps for an object the engine asked for, null for a value library code made and owns.
gdx::Object CreateInstanceFrom(const std::shared_ptr<const ClassRecord>& type, Instance& value,
                               std::unique_ptr<Instance> owned, bool notify_postinitialize) {
    auto record = std::make_shared<InstanceRecord>();
    record->type = type;
    record->owned = std::move(owned);
    record->library_made = !record->owned;
    record->value = &value;
    gdx::Object object = Host.Objects.Make(type->engine_class->get());
    if (object == nullptr) {
        Fail("classdb: the engine made no " + type->engine_class_text + " object for " +
             type->name);
    }
    record->object = object;
    InstanceAccess::Pair(value, static_cast<void*>(object), type->keepalive);
    // The pairing's reference is the object's first holder.
    if (type->refcounted) {
        (void)gd::RefCounted(gdreference::RawObject(static_cast<void*>(object))).init_ref();
    }
    const gdx::ExtensionInstanceID handle = instances.New(record);
    InstanceAccess::Record(value, handle, !record->owned);
    Host.Objects.Extension.Setup(object, type->engine_name->get(), handle);
    // Only values with members to walk are roots of the keep-alive pass.
    if (!type->keepalive.empty()) {
        detail::AddRoot(value, type->name);
    }
    BindSignals(*record);
    for (const auto& [singleton_type, store] : type->singleton_members) {
        if (Instance* singleton = detail::SingletonValue(*singleton_type)) {
            store(value, *singleton);
        }
    }
    // The engine's own creation leaves the post-initialisation notification to the class; a
    // creator that sends it itself says so, and it is not sent twice.
    if (notify_postinitialize) {
        SendPostInitialize(static_cast<void*>(object), type->name);
    }
    if (type->on_create != nullptr) {
        type->on_create(value);
    }
    return object;
}

gdx::ObjectPtr OnCreate(gdx::ExtensionClassID id, gdx::Bool notify_postinitialize) {
    const std::shared_ptr<const ClassRecord> type = classes.Get(id);
    if (!type) {
        return nullptr;
    }
    try {
        std::unique_ptr<Instance> value = type->make();
        Instance& made = *value;
        gdx::Object object =
            CreateInstanceFrom(type, made, std::move(value), notify_postinitialize != 0);
        // Calls buffered while the hooks ran reach the engine before it sees the object.
        ring::FlushBeforeCall();
        return static_cast<gdx::ObjectPtr>(object);
    } catch (...) {
        cleanup::ReportCurrentAbort();
        return nullptr;
    }
}

void FreeSignals(InstanceRecord& record) noexcept {
    for (const gd::Signal::Handle& handle : record.signals) {
        gd::Signal::Free(handle);
    }
    record.signals.clear();
}

// Ends the pairing: the game value leaves the keep-alive roots before it goes. While the value
// is still whole (`whole`: not inside its own destructor), the references its members hold to
// reference-counted objects are released at once, then its OnFree hook runs. A value the record
// owns goes with it; one library code made stays with its owner, unpaired.
void DropValue(InstanceRecord& record, bool whole) {
    record.channels.reset();
    FreeSignals(record);
    if (record.value != nullptr) {
        Instance* value = std::exchange(record.value, nullptr);
        detail::RemoveRoot(*value);
        InstanceAccess::Record(*value, 0, false);
        if (whole) {
            for (const auto& release : record.type->release) {
                release(*value);
            }
            HeldList::ReleaseAll(*value);
            if (record.type->on_free != nullptr) {
                record.type->on_free(*value);
            }
        }
        record.owned.reset();
    }
}

// The trace of an ownership change, with the ownership debug switch on. Only code addresses
// are known here, so no source file and line are claimed.
void TraceOwnership(gdx::ObjectPtr object, bool library_only) {
    if (!cleanup::Environment().debugOwnership) {
        return;
    }
    std::fprintf(stderr, "%s now owned by %s (%s:%d)\n", convert::ClassOf(object).c_str(),
                 library_only ? "Library" : "Engine", "?", 0);
}

// The ownership hook: who keeps a game value's engine object from now on. A value library code
// made gives its own pinned reference and, handed to the engine, no longer frees the object at
// its end; a value the engine asked for lives with its object whoever holds it, so for it the
// caller's own reference serves (null).
const gdreference::Object* ChangeOwner(gdx::ObjectPtr object, bool library_only) {
    if (object == nullptr) {
        return nullptr;
    }
    const gdx::ExtensionInstanceID handle =
        Host.Objects.Extension.Fetch(static_cast<gdx::Object>(object));
    const std::shared_ptr<InstanceRecord> record = handle != 0 ? instances.Get(handle) : nullptr;
    if (!record || record->value == nullptr) {
        return nullptr;
    }
    TraceOwnership(object, library_only);
    if (record->owned) {
        return nullptr;
    }
    record->engine_holds.store(!library_only);
    return &InstanceAccess::Reference(*record->value);
}

// The engine object of a library-made value whose value is gone: freed on the main thread at
// the next drain of deferred calls, found again by its id so one the engine freed meanwhile is
// left alone.
void FreeLater(gdx::Object object) {
    gdx::ObjectID id{};
    Host.Objects.ID.Get(object, &id);
    internal::DeferCall(
        [id] {
            if (gdx::ObjectPtr found = Host.Objects.Lookup(id)) {
                internal::Free(found);
            }
        },
        "gdclass.FreeLibraryValue");
}

// The game value behind an engine object of a game class, with the class's name.
internal::ExtensionInstance LookupInstance(void* object) {
    if (object == nullptr) {
        return {};
    }
    const gdx::ExtensionInstanceID handle =
        Host.Objects.Extension.Fetch(static_cast<gdx::Object>(object));
    const std::shared_ptr<InstanceRecord> record = handle != 0 ? instances.Get(handle) : nullptr;
    if (!record || !record->value || record->type->game_value == nullptr) {
        return {};
    }
    return {record->type->game_value(*record->value), record->type->name};
}

void OnFree(gdx::ExtensionInstanceID handle) {
    if (const std::shared_ptr<InstanceRecord> record = instances.Get(handle)) {
        // The engine frees the object whatever a hook does: an abort ends the hooks only.
        try {
            DropValue(*record, true);
        } catch (...) {
            cleanup::ReportCurrentAbort();
            record->value = nullptr;
            record->owned.reset();
        }
        instances.Del(handle);
    }
}

std::string TypeName(gdx::VariantType type);

gdx::Bool StoreByName(gdx::ExtensionInstanceID handle, gdx::StringName name, gdx::Variant value) {
    const std::shared_ptr<InstanceRecord> record = instances.Get(handle);
    if (!record || !record->value) {
        return false;
    }
    const ClassRecord& type = *record->type;
    const PropertyRecord* property = FindProperty(type, name);
    if (property == nullptr) {
        // A name no member takes is the class's own business, when it has the hook: every
        // property the engine stores on the object comes here first.
        if (!type.hooks.set) {
            return false;
        }
        std::string spare;
        return record->value->Set(type.hook_names.Text(name, spare), OwnedVariant(value));
    }
    const TypeDescription& declared = property->description.type;
    const gdx::VariantType held = Host.Variants.Type(value);
    // Nil empties any member: it takes its type's zero value, releasing what it held.
    if (held == gdx::variant_type::nil) {
        property->description.clear(*record->value);
        return true;
    }
    // The type is checked before anything is stored; a refusal is told to the engine's log,
    // since the engine itself only learns that nothing was stored.
    if (!Accepts(declared.type, held)) {
        Host.Log.Error(record->type->name + "." + property->name + ": a " + TypeName(held) +
                           " value cannot be stored in a property of type " +
                           TypeName(declared.type),
                       "", "gdclass.Set", __FILE__, __LINE__, false);
        return false;
    }
    const Result<void> stored = property->description.set(*record->value, value);
    if (!stored) {
        Host.Log.Error(record->type->name + "." + property->name + ": " + stored.error().message(),
                       "", "gdclass.Set", __FILE__, __LINE__, false);
        return false;
    }
    if (type.hooks.on_set) {
        record->value->OnSet(property->name, OwnedVariant(value));
    }
    return true;
}

// An abort while storing (an engine call that fails, a hook that throws) stores nothing and
// stops here: the engine learns only that nothing was stored.
gdx::Bool OnSet(gdx::ExtensionInstanceID handle, gdx::StringName name, gdx::Variant value) {
    try {
        return StoreByName(handle, name, value);
    } catch (...) {
        cleanup::ReportCurrentAbort();
        return false;
    }
}

gdx::Bool ReadByName(gdx::ExtensionInstanceID handle, gdx::StringName name, gdx::Variant* result) {
    const std::shared_ptr<InstanceRecord> record = instances.Get(handle);
    if (!record || !record->value) {
        return false;
    }
    const ClassRecord& type = *record->type;
    const PropertyRecord* property = FindProperty(type, name);
    if (property == nullptr) {
        if (!type.hooks.get) {
            return false;
        }
        std::string spare;
        std::optional<OwnedVariant> answer = record->value->Get(type.hook_names.Text(name, spare));
        if (!answer) {
            return false;
        }
        *result = answer->release();
        return true;
    }
    *result = property->description.get(*record->value);
    return true;
}

gdx::Bool OnGet(gdx::ExtensionInstanceID handle, gdx::StringName name, gdx::Variant* result) {
    try {
        return ReadByName(handle, name, result);
    } catch (...) {
        cleanup::ReportCurrentAbort();
        return false;
    }
}

// UTF-8 of an engine name.
std::string NameText(gdx::StringName name) {
    gdx::Variant variant{};
    gdx::variant_from_type_constructors[gdx::variant_type::string_name](&variant, &name);
    std::string text = convert::TextOf(variant);
    Host.Variants.Unsafe.Free(variant);
    return text;
}

gdx::PropertyList OnPropertyList(gdx::ExtensionInstanceID handle) {
    const std::shared_ptr<InstanceRecord> record = instances.Get(handle);
    if (!record || !record->value) {
        return nullptr;
    }
    const std::optional<std::vector<PropertyInfo>> listed = record->value->GetPropertyList();
    if (!listed) {
        return nullptr;
    }
    record->listed_names.clear();
    record->listed_texts.clear();
    gdx::PropertyList list = Host.ClassDB.PropertyList.Make(static_cast<gdx::Int>(listed->size()));
    for (const PropertyInfo& info : *listed) {
        const OwnedName& name =
            *record->listed_names.emplace_back(std::make_unique<OwnedName>(info.name));
        const OwnedName& class_name =
            *record->listed_names.emplace_back(std::make_unique<OwnedName>(info.class_name));
        const OwnedString& hint_string =
            *record->listed_texts.emplace_back(std::make_unique<OwnedString>(info.hint_string));
        Host.ClassDB.PropertyList.Push(list, info.type, name.get(), class_name.get(), info.hint,
                                       hint_string.get(), info.usage, 0);
    }
    return list;
}

// The registered member a revert asks about: by its engine name, explicit or snake_case.
const PropertyRecord* RevertMember(const ClassRecord& type, gdx::StringName name) {
    return FindProperty(type, name);
}

// A new engine value of the revert text read as one value of the property's type: a number, a
// boolean or one word of text; the empty text gives the type's zero value. Nothing when the text
// does not read.
std::optional<convert::Raw> ParseRevert(std::string_view text,
                                        const PropertyDescription& property) {
    if (text.empty()) {
        return property.zero();
    }
    const auto whole = [&](auto& out) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
        return error == std::errc{} && end == text.data() + text.size();
    };
    const auto type = static_cast<gd::Type>(property.type.type);
    switch (property.type.type) {
    case gdx::variant_type::boolean:
        if (text == "true" || text == "false") {
            return convert::FromNative(type, text == "true");
        }
        return std::nullopt;
    case gdx::variant_type::integer: {
        std::int64_t out = 0;
        return whole(out) ? std::optional(convert::FromNative(type, out)) : std::nullopt;
    }
    case gdx::variant_type::rid: {
        std::uint64_t out = 0;
        return whole(out) ? std::optional(convert::FromNative(type, out)) : std::nullopt;
    }
    case gdx::variant_type::floating: {
        double out = 0;
        return whole(out) ? std::optional(convert::FromNative(type, out)) : std::nullopt;
    }
    case gdx::variant_type::string:
        if (text.find_first_of(" \t\n") != std::string_view::npos) {
            return std::nullopt;
        }
        return convert::FromText(type, text);
    default:
        // Values of other types have no text form; only the zero value reads.
        return std::nullopt;
    }
}

gdx::Bool OnCanRevert(gdx::ExtensionInstanceID handle, gdx::StringName name) {
    const std::shared_ptr<InstanceRecord> record = instances.Get(handle);
    if (!record || !record->value) {
        return false;
    }
    if (record->type->hooks.can_revert) {
        std::string spare;
        if (const std::optional<bool> hook =
                record->value->PropertyCanRevert(record->type->hook_names.Text(name, spare))) {
            return *hook;
        }
    }
    const PropertyRecord* property = RevertMember(*record->type, name);
    return property != nullptr && property->description.revert.has_value();
}

gdx::Bool OnGetRevert(gdx::ExtensionInstanceID handle, gdx::StringName name, gdx::Variant* result) {
    const std::shared_ptr<InstanceRecord> record = instances.Get(handle);
    if (!record || !record->value) {
        return false;
    }
    if (record->type->hooks.get_revert) {
        std::string spare;
        if (auto hook =
                record->value->PropertyGetRevert(record->type->hook_names.Text(name, spare))) {
            *result = convert::Traits<gd::Any>::Put(hook->first);
            return hook->second;
        }
    }
    const PropertyRecord* property = RevertMember(*record->type, name);
    if (property == nullptr || !property->description.revert) {
        return false;
    }
    const std::optional<convert::Raw> value =
        ParseRevert(*property->description.revert, property->description);
    if (!value) {
        return false;
    }
    *result = *value;
    return true;
}

gdx::Bool OnValidate(gdx::ExtensionInstanceID handle, gdx::PropertyList entry) {
    const std::shared_ptr<InstanceRecord> record = instances.Get(handle);
    if (!record || !record->value || !record->type->hooks.validate) {
        return true;
    }
    const auto& info = Host.ClassDB.PropertyList.Info;
    PropertyInfo copy;
    copy.class_name = NameText(info.ClassName(entry));
    copy.name = NameText(info.Name(entry));
    copy.hint = info.Hint(entry);
    copy.hint_string = TextOf(info.HintString(entry));
    copy.type = info.Type(entry);
    copy.usage = info.Usage(entry);
    return record->value->ValidateProperty(copy);
}

void OnCheckedCall(gdx::ExtensionInstanceID handle, gdx::FunctionID id, void* result,
                   const gdx::ConstTypePtr* arguments) {
    try {
        const std::shared_ptr<InstanceRecord> record = instances.Get(handle);
        const std::shared_ptr<const MethodRecord> method = methods.Get(id);
        if (!record || !record->value || !method) {
            return;
        }
        method->description.pointer_call(*record->value, arguments, result);
    } catch (...) {
        cleanup::ReportCurrentAbort();
    }
}

// The bound virtual of that engine name, 0 when the class does not override it. In the editor
// only tool classes have their virtuals called; "_ready" is never bound, Ready runs from the
// READY notification.
gdx::FunctionID OnVirtual(gdx::ExtensionClassID id, gdx::StringName name, std::uint32_t) {
    const std::shared_ptr<const ClassRecord> type = classes.Get(id);
    if (!type || (type->in_editor && !type->tool)) {
        return 0;
    }
    for (const VirtualRecord& bound : type->virtuals) {
        if (bound.engine_name->get().raw == name.raw) {
            return bound.method;
        }
    }
    return 0;
}

std::uintptr_t OnCaller(gdx::ExtensionClassID id, gdx::StringName name, std::uint32_t hash) {
    return static_cast<std::uintptr_t>(OnVirtual(id, name, hash));
}

void OnCalled(gdx::ExtensionInstanceID handle, std::uintptr_t data, void* result,
              const gdx::ConstTypePtr* arguments) {
    try {
        const std::shared_ptr<InstanceRecord> record = instances.Get(handle);
        const std::shared_ptr<const MethodRecord> method =
            methods.Get(static_cast<gdx::FunctionID>(data));
        if (!record || !record->value || !method) {
            return;
        }
        method->description.pointer_call(*record->value, arguments, result);
        if (method->flush_after) {
            ring::FlushBeforeCall();
        }
    } catch (...) {
        cleanup::ReportCurrentAbort();
    }
}

void OnDynamicCall(gdx::ExtensionInstanceID handle, gdx::FunctionID id, gdx::Variant* result,
                   gdx::Int count, const gdx::Variant* const* arguments, gdx::CallError* error) {
    try {
        const std::shared_ptr<InstanceRecord> record = instances.Get(handle);
        const std::shared_ptr<const MethodRecord> method = methods.Get(id);
        if (!record || !record->value) {
            error->type = gdx::call_error::instance_is_null;
            return;
        }
        if (!method) {
            error->type = gdx::call_error::invalid_method;
            return;
        }
        const MethodDescription& description = method->description;
        const auto expected = static_cast<gdx::Int>(description.arguments.size());
        // The count is checked before any argument is read.
        if (count != expected) {
            error->type = count > expected ? gdx::call_error::too_many_arguments
                                           : gdx::call_error::too_few_arguments;
            error->argument = 0;
            error->expected = static_cast<std::int32_t>(expected);
            return;
        }
        // Each argument's type is checked before any is converted or the operation runs.
        for (std::size_t i = 0; i < description.arguments.size(); ++i) {
            const gdx::VariantType declared = description.arguments[i].type;
            if (!Accepts(declared, Host.Variants.Type(*arguments[i]))) {
                error->type = gdx::call_error::invalid_argument;
                error->argument = static_cast<std::int32_t>(i);
                error->expected = static_cast<std::int32_t>(declared);
                return;
            }
        }
        CallFailure failure;
        *result = description.variant_call(*record->value, arguments, failure);
        if (failure.argument >= 0) {
            // Of the right type but not convertible (an object of another class, say).
            const auto index = static_cast<std::size_t>(failure.argument);
            Host.Log.Error(record->type->name + "." + description.operation + ": argument " +
                               std::to_string(index + 1) + ": " + failure.message,
                           "", "gdclass.Call", __FILE__, __LINE__, false);
            error->type = gdx::call_error::invalid_argument;
            error->argument = failure.argument;
            error->expected = static_cast<std::int32_t>(description.arguments[index].type);
            return;
        }
        error->type = gdx::call_error::ok;
    } catch (...) {
        cleanup::ReportCurrentAbort();
        error->type = gdx::call_error::invalid_method;
        error->argument = 0;
        error->expected = 0;
    }
}

void OnNotification(gdx::ExtensionInstanceID handle, std::int32_t what, gdx::Bool reversed) {
    const std::shared_ptr<InstanceRecord> record = instances.Get(handle);
    if (!record || !record->value) {
        return;
    }
    // READY binds the declared children, then runs Ready, which in the editor only tool classes
    // get; both come before the game's own notification hook.
    if (what == ready_notification) {
        const ClassRecord& type = *record->type;
        BindChildren(type.children, *record->value, static_cast<void*>(record->object), type.name,
                     type.in_editor);
        if (type.ready && !(type.in_editor && !type.tool)) {
            type.ready->pointer_call(*record->value, nullptr, nullptr);
        }
    }
    // The engine's crash notification to its main loop: name the buffered call that was running.
    if (what == crash_notification && record->type->main_loop) {
        ring::WriteCrashReport();
    }
    // In the editor a class that is not a tool class gets neither Ready nor its notification
    // hook; its children are still bound.
    if (record->type->in_editor && !record->type->tool) {
        return;
    }
    record->value->Notification(static_cast<std::int64_t>(what), reversed != 0);
}

// The engine's text of a game object: the class's ToString hook, else none (the engine then
// uses its own).
gdx::String OnStringify(gdx::ExtensionInstanceID handle) {
    const std::shared_ptr<InstanceRecord> record = instances.Get(handle);
    if (!record || !record->value || !record->type->to_string) {
        return gdx::String{};
    }
    try {
        return Host.Strings.Decode.UTF8(record->type->to_string(*record->value));
    } catch (...) {
        cleanup::ReportCurrentAbort();
        return gdx::String{};
    }
}

// The library keeps no per-object bindings of its own.
gdx::ExtensionBindingID OnBindingCreated(gdx::ObjectPtr) {
    return 0;
}
void OnBindingRemoved(gdx::ObjectPtr, gdx::ExtensionBindingID) {}
gdx::Bool OnBindingReference(gdx::ObjectPtr, gdx::Bool) {
    return false;
}
gdx::Bool OnInstanceReference(gdx::ExtensionInstanceID, gdx::Bool increment) {
    return increment;
}
void OnRID(gdx::ExtensionInstanceID, std::uint64_t* result) {
    *result = 0;
}

// Takes one class out of the engine, once, with the game values of its live instances; the
// objects of library-made values the engine does not hold are the library's to free.
void Remove(const ClassRecord& type) {
    if (type.removed.exchange(true)) {
        return;
    }
    {
        std::unique_lock lock(types_mutex);
        const auto found = type.type != nullptr ? registered_types.find(std::type_index(*type.type))
                                                : registered_types.end();
        if (found != registered_types.end() && found->second.get() == &type) {
            registered_types.erase(found);
        }
    }
    std::vector<gdx::ObjectID> library_objects;
    instances.All([&](const std::shared_ptr<InstanceRecord>& record) {
        if (record && record->type.get() == &type) {
            // Also one whose value ended with the free still waiting for a drain.
            if (record->library_made && !record->engine_holds.load()) {
                gdx::ObjectID id{};
                Host.Objects.ID.Get(record->object, &id);
                library_objects.push_back(id);
            }
            try {
                DropValue(*record, true);
            } catch (...) {
                cleanup::ReportCurrentAbort();
            }
            record->listed_names.clear();
            record->listed_texts.clear();
        }
        return true;
    });
    for (const gdx::ObjectID id : library_objects) {
        if (gdx::ObjectPtr object = Host.Objects.Lookup(id)) {
            internal::Free(object);
        }
    }
    if (type.plugin_added) {
        Host.Editor.EndPlugin(type.engine_name->get());
    }
    type.hook_names.Clear();
    Host.ClassDB.Register.Removal(type.engine_name->get());
    std::shared_ptr<const ClassRecord> keep = classes.Get(type.id);
    // The record's engine names go with it, while the engine is still there to free them.
    classes.Del(type.id);
    std::lock_guard lock(registry_mutex);
    std::erase_if(registered, [&](const auto& known) { return known.get() == &type; });
}

Error Refuse(std::string_view class_name, std::string_view why) {
    return Error("classdb.Register: " + std::string(class_name) + ": " + std::string(why));
}

} // namespace

// ---- pairing on first use --------------------------------------------------------------------

Instance::~Instance() {
    if (!library_made_ || handle_ == 0) {
        return;
    }
    try {
        const std::shared_ptr<InstanceRecord> record = instances.Get(handle_);
        if (!record || record->value != this) {
            return;
        }
        const gdx::Object object = record->object;
        const bool engine_holds = record->engine_holds.load();
        DropValue(*record, false);
        if (!engine_holds) {
            FreeLater(object);
        }
    } catch (...) {
        cleanup::ReportCurrentAbort();
    }
}

gdreference::Object Instance::AsObject() const {
    if (object_.IsZero() && named_ != nullptr) {
        if (const std::shared_ptr<const ClassRecord> type = RegisteredType(*named_)) {
            // The class's members and hooks take the value as one of its own: a record that only
            // names the class in its extension is not one, whatever its members.
            if (type->is_class != nullptr && !type->is_class(*this)) {
                Fail("classdb: a value whose extension names " + type->name +
                     " is not of that class, so it gets no " + type->name + " object");
            }
            // Made with the post-initialisation notification and held weakly: the value stays
            // its owner's.
            (void)CreateInstanceFrom(type, const_cast<Instance&>(*this), nullptr, true);
        }
    }
    if (!object_.IsZero()) {
        gdreference::UseObject(&object_);
    }
    return object_;
}

// ---- values crossing calls --------------------------------------------------------------------

namespace detail {

std::string UnqualifiedName(std::string_view spelled) {
    // The last "::" outside template arguments ends the qualification.
    std::size_t start = 0;
    int depth = 0;
    for (std::size_t i = 0; i < spelled.size(); ++i) {
        const char c = spelled[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            --depth;
        } else if (c == ':' && depth == 0 && i + 1 < spelled.size() && spelled[i + 1] == ':') {
            start = i + 2;
            ++i;
        }
    }
    return std::string(spelled.substr(start));
}

convert::Raw VariantOfNative(gdx::VariantType type, const void* address) {
    convert::Raw out{};
    convert::WriteNative(static_cast<gd::Type>(type), &out, address);
    return out;
}

void* ObjectOfNative(const void* address, bool reference_counted) {
    if (reference_counted) {
        return Host.RefCounted.Get(const_cast<void*>(address));
    }
    void* object = nullptr;
    std::memcpy(&object, address, sizeof object);
    return object;
}

Error NotOfClass(void* object, std::string_view class_name) {
    return Error("cannot convert " + convert::ClassOf(object) + " to " + std::string(class_name));
}

namespace {
// The types whose native values own engine storage, with the size of that native value.
std::size_t OwningSize(gdx::VariantType type) noexcept {
    switch (type) {
    case gdx::variant_type::string:
    case gdx::variant_type::string_name:
    case gdx::variant_type::node_path:
    case gdx::variant_type::dictionary:
    case gdx::variant_type::array:
        return 8;
    case gdx::variant_type::callable:
    case gdx::variant_type::signal:
        return 16;
    default:
        return type >= gdx::variant_type::packed_byte_array &&
                       type <= gdx::variant_type::packed_vector4_array
                   ? 16
                   : 0;
    }
}
} // namespace

void WriteNativeResult(gdx::VariantType type, void* slot, convert::Raw made) {
    convert::Building owned(made);
    if (type == gdx::variant_type::nil) {
        auto* variant = static_cast<gdx::Variant*>(slot);
        Host.Variants.Unsafe.Free(*variant);
        *variant = owned.Keep();
        return;
    }
    // The slot holds a value of the engine's (a null one reads as all zero): it goes first.
    if (const std::size_t size = OwningSize(type); size != 0) {
        std::array<std::uint8_t, 16> zero{};
        if (std::memcmp(slot, zero.data(), size) != 0) {
            convert::DestroyNative(static_cast<gd::Type>(type), slot);
        }
        std::memset(slot, 0, size);
    }
    const gd::Type made_type = convert::TypeOf(owned.raw());
    if (type == gdx::variant_type::object && made_type == gd::Type::Nil) {
        const gdx::ObjectPtr null = nullptr;
        std::memcpy(slot, &null, sizeof null);
        return;
    }
    if (!convert::ReadNative(static_cast<gd::Type>(type), &owned.raw(), slot)) {
        Fail("gdextension: expected " +
             std::string(convert::EngineName(static_cast<gd::Type>(type))) + ", got " +
             std::string(convert::EngineName(convert::TypeOf(owned.raw()))));
    }
}

std::string StringOfNative(const void* address) {
    gdx::String raw;
    std::memcpy(&raw, address, sizeof raw);
    return convert::StringText(raw);
}

void WriteStringResult(void* slot, std::string_view text) {
    gdx::String previous;
    std::memcpy(&previous, slot, sizeof previous);
    if (previous.raw != 0) {
        gdx::variant_ptr_destructors[gdx::variant_type::string](slot);
    }
    const gdx::String fresh = Host.Strings.Decode.UTF8(text);
    std::memcpy(slot, &fresh, sizeof fresh);
}

void ArgumentDidNotConvert(std::size_t index, const Error& error) {
    const std::string message = "argument " + std::to_string(index + 1) + ": " + error.message();
    std::fputs((message + "\n").c_str(), stdout);
    Fail(message);
}

namespace {
// The engine's cast tells: a reference-counted object is a RefCounted.
bool IsRefCounted(const gdreference::Object& reference) {
    gd::RefCounted probe;
    return probe.SetObject(reference);
}
// RefCounted.reference through its bind, found once per load: the wrappers may not be linked
// when the engine stores a property.
void AddEngineReference(void* pointer) {
    static const void* bind = nullptr;
    if (bind == nullptr) {
        const auto& table = gd::RefCounted::methods;
        const auto entry = std::find_if(table.begin(), table.end(), [](const auto& method) {
            return method.name == "reference";
        });
        bind = entry == table.end()
                   ? nullptr
                   : startup::engine::MethodBind(entry->class_name, entry->name, entry->hash);
        if (bind == nullptr) {
            Fail("RefCounted.reference is not known to the engine");
        }
        cleanup::RegisterCleanup([] { bind = nullptr; });
    }
    (void)startup::engine::CallBool(bind, pointer);
}
} // namespace

void WriteObjectResult(void* slot, const gdreference::Object& reference, bool held_by_reference) {
    void* pointer = gdreference::GetObject(reference);
    if (held_by_reference) {
        Host.RefCounted.Set(slot, pointer);
        return;
    }
    // A reference-counted object in a bare pointer slot is the engine's to reference; the sweep
    // leaves it alone while an instance holds it.
    if (pointer != nullptr && !IsRefCounted(reference)) {
        // Refusing a borrowed object would break every method that gives back a node of the tree.
        pointer = internal::GiveToEngine(reference);
    }
    std::memcpy(slot, &pointer, sizeof pointer);
}

bool ReleaseMemberReference(const gdreference::Object& reference) {
    const auto [pointer, kind] = gdreference::AskObject(reference);
    const bool owned = kind == gdreference::Type::Pooled || kind == gdreference::Type::Cleanup;
    if (pointer == nullptr || !owned || !IsRefCounted(reference)) {
        return false;
    }
    (void)gdreference::EndObject(reference);
    internal::Free(pointer);
    return true;
}

gdreference::Object MemberReference(const gdreference::Object& incoming) {
    void* pointer = gdreference::GetObject(incoming);
    if (pointer == nullptr) {
        return {};
    }
    if (!IsRefCounted(incoming)) {
        return incoming;
    }
    AddEngineReference(pointer);
    return gdreference::OwnObject(pointer, &internal::Free);
}

} // namespace detail

std::vector<gdx::VariantType> VariantTypes(std::span<const TypeDescription> types) {
    std::vector<gdx::VariantType> out;
    out.reserve(types.size());
    for (const TypeDescription& type : types) {
        out.push_back(type.type);
    }
    return out;
}

// ---- OwnedVariant ----------------------------------------------------------------------------

OwnedVariant::OwnedVariant(const gdx::Variant& borrowed) {
    Host.Variants.Copy(borrowed, &raw_);
}
OwnedVariant::OwnedVariant(const OwnedVariant& other) {
    Host.Variants.Copy(other.raw_, &raw_);
}
OwnedVariant& OwnedVariant::operator=(const OwnedVariant& other) {
    if (this != &other) {
        OwnedVariant copy(other);
        *this = std::move(copy);
    }
    return *this;
}
OwnedVariant& OwnedVariant::operator=(OwnedVariant&& other) noexcept {
    if (this != &other) {
        this->~OwnedVariant();
        raw_ = std::exchange(other.raw_, {});
    }
    return *this;
}
OwnedVariant::~OwnedVariant() {
    if (raw_.raw[0] != 0) {
        Host.Variants.Unsafe.Free(raw_);
    }
    raw_ = {};
}
gdx::VariantType OwnedVariant::type() const noexcept {
    return static_cast<gdx::VariantType>(raw_.raw[0]);
}

// ---- registration ----------------------------------------------------------------------------

std::string EngineName(std::string_view explicit_name, std::string_view member) {
    return explicit_name.empty() ? gd::String::ToSnakeCase(member) : std::string(explicit_name);
}

namespace {
Result<gdx::ExtensionClassID> RegisterNow(ClassDescription description);

// The editor's name of a registered value type.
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

// The engine's own name of a variant type ("int", "Vector3"), as typed-array hints spell it.
std::string EngineTypeName(gdx::VariantType type) {
    const OwnedText<gdx::String, gdx::variant_type::string> name(Host.Builtin.Types.Name(type));
    return TextOf(name.get());
}

// A documentation text as the editor shows it: tabs deleted, white space trimmed at both ends.
std::string CleanedText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != '\t') {
            out += c;
        }
    }
    const auto first = out.find_first_not_of(" \n\r\v\f");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = out.find_last_not_of(" \n\r\v\f");
    return out.substr(first, last - first + 1);
}

// The preloaded documentation of the class, completed with what the class declares: the class
// text split into brief and description at its first blank line, the brief prefixed with the
// class name; each property, its description prefixed with its engine name and its type named
// as the engine names it; a method only when the record documents it; every signal.
docgen::Class
Documentation(const ClassDescription& description, const ClassRecord& record,
              const std::vector<std::string>& method_names,
              const std::vector<std::pair<std::string, std::vector<std::string>>>& signal_names) {
    docgen::Class out = docgen::Preloaded(description.name);
    out.name = description.name;
    out.inherits = description.parent;
    out.version = "4.0";
    if (const std::string text = CleanedText(description.documentation); !text.empty()) {
        const std::size_t blank = text.find("\n\n");
        std::string brief = text.substr(0, blank);
        out.description = blank == std::string::npos ? std::string() : text.substr(blank + 2);
        out.brief_description = brief.empty() ? brief : description.name + " " + brief;
    }
    std::vector<docgen::Member> members;
    for (const PropertyRecord& property : record.properties) {
        docgen::Member member{property.name, EngineTypeName(property.description.type.type), "", "",
                              CleanedText(property.description.documentation)};
        for (const docgen::Member& known : out.members) {
            if (known.name == member.name && member.description.empty()) {
                member.description = known.description;
            }
        }
        if (!member.description.empty()) {
            member.description = member.name + " " + member.description;
        }
        members.push_back(std::move(member));
    }
    out.members = std::move(members);
    std::vector<docgen::Method> methods;
    for (std::size_t m = 0; m < description.methods.size(); ++m) {
        const MethodDescription& declared = description.methods[m];
        const auto known =
            std::find_if(out.methods.begin(), out.methods.end(), [&](const docgen::Method& entry) {
                return entry.name == method_names[m];
            });
        if (known == out.methods.end()) {
            continue;
        }
        docgen::Method method{method_names[m],
                              declared.has_result ? EngineTypeName(declared.result.type) : "void",
                              {},
                              known->description};
        for (std::size_t a = 0; a < declared.arguments.size(); ++a) {
            method.arguments.push_back({static_cast<std::int64_t>(a),
                                        "arg_" + std::to_string(a + 1),
                                        EngineTypeName(declared.arguments[a].type), ""});
        }
        methods.push_back(std::move(method));
    }
    out.methods = std::move(methods);
    std::vector<docgen::Signal> signals;
    for (std::size_t i = 0; i < description.signals.size(); ++i) {
        docgen::Signal signal{signal_names[i].first, {}, ""};
        for (std::size_t a = 0; a < description.signals[i].arguments.size(); ++a) {
            signal.params.push_back({static_cast<std::int64_t>(a), signal_names[i].second[a],
                                     EngineTypeName(description.signals[i].arguments[a]), ""});
        }
        for (const docgen::Signal& known : out.signals) {
            if (known.name == signal.name) {
                signal.description = known.description;
            }
        }
        signals.push_back(std::move(signal));
    }
    out.signals = std::move(signals);
    return out;
}

// Reports a registration that ran later than it was asked for.
void ReportLate(const Result<gdx::ExtensionClassID>& result) {
    if (!result.ok()) {
        Host.Log.Error(result.error().message(), "", "classdb.Register", __FILE__, __LINE__, false);
    }
}

bool IsRegistered(std::string_view name) {
    std::lock_guard lock(registry_mutex);
    return std::any_of(registered.begin(), registered.end(),
                       [&](const auto& known) { return known->name == name; });
}

// Runs, in queueing order, the registrations that waited for `parent`.
void ReleaseWaiting(std::string_view parent) {
    std::vector<ClassDescription> ready;
    {
        std::lock_guard lock(registry_mutex);
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (it->parent == parent) {
                ready.push_back(std::move(*it));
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
    cleanup::RegisterCleanup([] {
        std::lock_guard reset(registry_mutex);
        editor_level_reached = false;
        editor_waiting.clear();
        editor_reset_booked = false;
    });
}

bool Queued(std::string_view name) {
    const auto named = [&](const ClassDescription& queued) { return queued.name == name; };
    return std::any_of(waiting.begin(), waiting.end(), named) ||
           std::any_of(editor_waiting.begin(), editor_waiting.end(), named);
}
} // namespace

namespace {
Result<gdx::ExtensionClassID> RegisterFrom(ClassDescription description, bool startup_list);
} // namespace

Result<gdx::ExtensionClassID> Register(ClassDescription description) {
    return RegisterFrom(std::move(description), false);
}

namespace {
// `startup_list`: run from the scene level's list, whose moment is the end of linking, so the
// registration is not queued there again.
Result<gdx::ExtensionClassID> RegisterFrom(ClassDescription description, bool startup_list) {
    // A description that misplaced a modifier is refused whenever it is registered.
    if (!description.misuse.empty()) {
        return Refuse(description.name, description.misuse);
    }
    std::unique_lock lock(registry_mutex);
    if (Queued(description.name)) {
        return Refuse(description.name, "registered twice");
    }
    // A class with an editor parent waits for the editor level's list, even when the engine is
    // linked; that list runs once, so one asked for after it never registers.
    if (description.editor_only) {
        BookEditorReset();
        editor_waiting.push_back(std::move(description));
        return gdx::ExtensionClassID{0};
    }
    // Before the engine classes are linked, the registration waits for the scene level's list.
    if (!linking::Linked() && !startup_list) {
        lock.unlock();
        // Once: the list runs again at a later load of the library, which registers afresh.
        auto later = std::make_shared<std::optional<ClassDescription>>(std::move(description));
        startup::StartupFunctions().emplace_back([later] {
            if (std::optional<ClassDescription> queued = std::exchange(*later, std::nullopt)) {
                ReportLate(RegisterFrom(std::move(*queued), true));
            }
        });
        return gdx::ExtensionClassID{0};
    }
    if (description.parent_is_game_class &&
        std::none_of(registered.begin(), registered.end(),
                     [&](const auto& known) { return known->name == description.parent; })) {
        waiting.push_back(std::move(description));
        return gdx::ExtensionClassID{0};
    }
    lock.unlock();
    return RegisterNow(std::move(description));
}
} // namespace

void RegisterEditorLevel() {
    std::vector<ClassDescription> ready;
    {
        std::lock_guard lock(registry_mutex);
        if (editor_level_reached) {
            return;
        }
        editor_level_reached = true;
        BookEditorReset();
        ready = std::move(editor_waiting);
        editor_waiting.clear();
    }
    for (ClassDescription& description : ready) {
        description.editor_only = false; // its moment has come: the usual rules decide the rest
        ReportLate(Register(std::move(description)));
    }
}

std::vector<std::string> WaitingForParents() {
    std::lock_guard lock(registry_mutex);
    std::vector<std::string> out;
    for (const ClassDescription& queued : waiting) {
        out.push_back(queued.name + " waits for " + queued.parent);
    }
    return out;
}

namespace {
Result<gdx::ExtensionClassID> RegisterNow(ClassDescription description) {
    const std::string& name = description.name;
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
    if (description.singleton &&
        (description.type == nullptr || !name.starts_with(detail::singleton_prefix) ||
         name.size() == detail::singleton_prefix.size())) {
        return Refuse(name, "a singleton class's name is GoSingleton followed by the singleton's");
    }
    // A ShaderMaterial keeps the engine's own members only.
    if (description.shader_material) {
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
        if (!taken.insert(engine_name).second) {
            return Refuse(name, "two members share the engine name " + engine_name);
        }
        record->properties.push_back({std::move(property), engine_name, nullptr});
    }
    std::stable_sort(description.methods.begin(), description.methods.end(),
                     [](const MethodDescription& a, const MethodDescription& b) {
                         return a.operation < b.operation;
                     });
    std::vector<std::string> method_names;
    for (const MethodDescription& method : description.methods) {
        if (method.arguments.size() > max_arguments) {
            return Refuse(name, method.operation + " takes more than fifteen arguments");
        }
        std::string engine_name = EngineName(method.engine_name, method.operation);
        if (!taken.insert(engine_name).second) {
            return Refuse(name, "two operations share the engine name " + engine_name);
        }
        method_names.push_back(std::move(engine_name));
    }
    // Virtuals: the engine virtual whose converted name is the operation, its shape checked now
    // rather than when the engine first asks, so a mismatch is a refusal and not an abort.
    std::vector<std::pair<std::string_view, std::size_t>> bound_virtuals;
    for (std::size_t v = 0; v < description.virtuals.size(); ++v) {
        const MethodDescription& method = description.virtuals[v];
        const std::vector<EngineVirtual>& offered =
            description.engine_virtuals.empty() ? NodeVirtuals() : description.engine_virtuals;
        bool found = false;
        for (const EngineVirtual& engine_virtual : offered) {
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
            if (method.operation != "Ready") {
                bound_virtuals.emplace_back(engine_virtual.name, v);
            }
            found = true;
            break; // a wrapper's list names a virtual once, nearest class first
        }
        if (!found && !description.engine_virtuals.empty()) {
            return Refuse(name,
                          method.operation + " overrides no virtual of " + description.parent);
        }
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> signal_names;
    for (const SignalDescription& signal : description.signals) {
        const std::string text = signal.engine_name.empty() ? gd::String::ToSnakeCase(signal.member)
                                                            : signal.engine_name;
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
    // The constants of the enumeration types the class's properties and methods use.
    {
        std::set<const EnumerationDescription*> enumerations;
        const auto check = [&](const TypeDescription& type) -> std::optional<std::string> {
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

    const bool in_editor = gd::startup::engine::IsEditorHint();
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
        for (const auto& known : registered) {
            if (description.engine_class.empty() && known->name == description.parent) {
                record->engine_class_text = known->engine_class_text;
                description.refcounted = description.refcounted || known->refcounted;
            }
        }
    }
    record->engine_class = std::make_unique<OwnedName>(record->engine_class_text);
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
        if (description.signals[i].bind || description.signals[i].open) {
            record->signal_members.push_back({signal_names[i].first,
                                              std::move(description.signals[i].bind),
                                              std::move(description.signals[i].open)});
        }
    }
    for (const MethodDescription& method : description.virtuals) {
        if (method.operation == "Ready" && method.arguments.empty()) {
            record->ready = std::make_shared<const MethodDescription>(method);
        }
    }
    record->tool = description.tool;
    record->in_editor = in_editor;
    for (const auto& [engine_name, v] : bound_virtuals) {
        VirtualRecord bound;
        bound.engine_name = std::make_unique<OwnedName>(engine_name);
        bound.method = methods.New(std::make_shared<const MethodRecord>(
            MethodRecord{std::move(description.virtuals[v]), engine_name == "_draw"}));
        record->virtuals.push_back(std::move(bound));
    }
    const OwnedName parent(description.parent);
    const OwnedString icon(description.icon);
    const gdx::StringName class_name = record->engine_name->get();
    const gdx::ExtensionClassID id = classes.New(record);
    record->id = id;
    Host.ClassDB.Register.Class(class_name, parent.get(), id, false, false, true, false,
                                icon.get());
    {
        std::lock_guard lock(registry_mutex);
        registered.push_back(record);
    }
    if (record->type != nullptr) {
        std::unique_lock lock(types_mutex);
        registered_types.insert_or_assign(std::type_index(*record->type), record);
    }
    // Clean-ups run newest first, so classes leave in reverse order of registration.
    cleanup::RegisterCleanup([weak = std::weak_ptr<const ClassRecord>(record)] {
        if (const auto type = weak.lock()) {
            Remove(*type);
        }
    });

    const OwnedName empty_name("");
    // The engine reads pushed names and texts when the list is registered, not when pushed.
    std::vector<std::unique_ptr<OwnedName>> pushed_names;
    std::vector<std::unique_ptr<OwnedString>> pushed_texts;
    // Each enumeration type's constants, once, when the first property or method using it is
    // registered.
    std::vector<const EnumerationDescription*> enumerations;
    auto register_enumeration = [&](const TypeDescription& type) {
        if (type.enumeration == nullptr || std::find(enumerations.begin(), enumerations.end(),
                                                     type.enumeration) != enumerations.end()) {
            return;
        }
        enumerations.push_back(type.enumeration);
        const OwnedName enumeration_name(type.enumeration->name);
        for (const ConstantDescription& constant : type.enumeration->constants) {
            const OwnedName constant_name(constant.name);
            Host.ClassDB.Register.Constant(class_name, enumeration_name.get(), constant_name.get(),
                                           constant.value, false);
        }
    };
    auto push_property = [&](gdx::PropertyList list, const TypeDescription& type,
                             std::string_view property_name) {
        register_enumeration(type);
        std::string hint_string = type.hint_string;
        if (type.hint == Hint::ArrayType && hint_string.empty()) {
            hint_string = EngineTypeName(type.element);
        }
        const OwnedName& engine_name =
            *pushed_names.emplace_back(std::make_unique<OwnedName>(property_name));
        const OwnedName& engine_class =
            *pushed_names.emplace_back(std::make_unique<OwnedName>(type.class_name));
        const OwnedString& engine_hint =
            *pushed_texts.emplace_back(std::make_unique<OwnedString>(hint_string));
        const std::uint32_t flags = type.type == gdx::variant_type::nil
                                        ? usage::storage_editor | usage::nil_is_variant
                                        : usage::storage_editor;
        Host.ClassDB.PropertyList.Push(list, type.type, engine_name.get(), engine_class.get(),
                                       static_cast<std::uint32_t>(type.hint), engine_hint.get(),
                                       flags, 0);
    };
    auto register_property = [&](const PropertyRecord& property) {
        gdx::PropertyList list = Host.ClassDB.PropertyList.Make(1);
        push_property(list, property.description.type, property.name);
        Host.ClassDB.Register.Property(class_name, list, empty_name.get(), empty_name.get());
        Host.ClassDB.PropertyList.Free(list);
    };
    std::vector<std::string> groups; // first-appearance order
    for (const PropertyRecord& property : record->properties) {
        if (property.description.group.empty()) {
            register_property(property);
        } else if (std::find(groups.begin(), groups.end(), property.description.group) ==
                   groups.end()) {
            groups.push_back(property.description.group);
        }
    }
    for (const std::string& group : groups) {
        const OwnedString group_name(group);
        const OwnedString prefix("");
        Host.ClassDB.Register.PropertyGroup(class_name, group_name.get(), prefix.get());
        for (const PropertyRecord& property : record->properties) {
            if (property.description.group == group) {
                register_property(property);
            }
        }
    }

    for (std::size_t i = 0; i < description.signals.size(); ++i) {
        const SignalDescription& signal = description.signals[i];
        const auto& [signal_name, argument_names] = signal_names[i];
        gdx::PropertyList arguments =
            Host.ClassDB.PropertyList.Make(static_cast<gdx::Int>(signal.arguments.size()));
        for (std::size_t a = 0; a < signal.arguments.size(); ++a) {
            const OwnedName& argument =
                *pushed_names.emplace_back(std::make_unique<OwnedName>(argument_names[a]));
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
    std::vector<gdx::PropertyList> lists;
    std::vector<std::unique_ptr<OwnedName>> names;
    // The class's documentation: the preloaded record completed with what the class declares.
    docgen::Class documentation;
    if (in_editor) {
        documentation = Documentation(description, *record, method_names, signal_names);
    }
    for (std::size_t m = 0; m < description.methods.size(); ++m) {
        MethodDescription& method = description.methods[m];
        gdx::PropertyList arguments =
            Host.ClassDB.PropertyList.Make(static_cast<gdx::Int>(method.arguments.size()));
        for (std::size_t i = 0; i < method.arguments.size(); ++i) {
            push_property(arguments, method.arguments[i], "arg_" + std::to_string(i + 1));
        }
        gdx::PropertyList result = Host.ClassDB.PropertyList.Make(method.has_result ? 1 : 0);
        if (method.has_result) {
            push_property(result, method.result, "result");
        }
        lists.push_back(arguments);
        lists.push_back(result);
        names.push_back(std::make_unique<OwnedName>(method_names[m]));
        const gdx::FunctionID method_id =
            methods.New(std::make_shared<const MethodRecord>(MethodRecord{std::move(method)}));
        Host.ClassDB.MethodList.Push(list, names.back()->get(), method_id, 0, result, arguments, 0,
                                     nullptr);
    }
    Host.ClassDB.Register.Methods(class_name, list);
    Host.ClassDB.MethodList.Free(list);
    for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
        Host.ClassDB.PropertyList.Free(*it);
    }

    for (const ConstantDescription& constant : description.constants) {
        const OwnedName constant_name(constant.name);
        Host.ClassDB.Register.Constant(class_name, empty_name.get(), constant_name.get(),
                                       constant.value, false);
    }
    if (in_editor) {
        docgen::HandOver(documentation);
    }
    if (description.on_register != nullptr) {
        description.on_register();
    }
    // An editor plugin registered inside the editor joins the editor's plugins.
    if (description.editor_plugin && record->in_editor) {
        Host.Editor.AddPlugin(class_name);
        record->plugin_added = true;
    }
    if (description.singleton) {
        detail::MakeSingleton(*record->type, name.substr(detail::singleton_prefix.size()),
                              record->make(), description.node);
    }
    const std::string registered_name = name;
    ReleaseWaiting(registered_name);
    return id;
}
} // namespace

void UnregisterAll() {
    detail::EndSingletons();
    std::vector<std::shared_ptr<const ClassRecord>> removing;
    {
        std::lock_guard lock(registry_mutex);
        removing = registered;
        waiting.clear();
        editor_waiting.clear();
        editor_level_reached = false;
        docgen::Forget();
    }
    for (auto it = removing.rbegin(); it != removing.rend(); ++it) {
        Remove(**it);
    }
}

std::pair<std::string, std::vector<std::string>>
SignalNames(std::string_view text, std::size_t argument_count,
            std::span<const std::string> defaults) {
    std::vector<std::string> names;
    const std::size_t open = text.find('(');
    std::string name(text.substr(0, open));
    if (open != std::string_view::npos && open + 1 < text.size()) {
        std::string_view rest = text.substr(open + 1);
        if (!rest.empty() && rest.back() == ')') {
            rest.remove_suffix(1);
        }
        while (true) {
            const std::size_t comma = rest.find(',');
            names.emplace_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
    }
    names.resize(std::max(names.size(), argument_count));
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) {
            names[i] = i < defaults.size() ? defaults[i] : "arg" + std::to_string(i + 1);
        }
    }
    names.resize(argument_count);
    return {std::move(name), std::move(names)};
}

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
        if (c == '_') {
            start = true;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out += static_cast<char>(start ? std::toupper(byte) : std::tolower(byte));
        start = false;
    }
    return out;
}

void InstallCallbacks() noexcept {
    startup::Hooks& hooks = startup::GetHooks();
    hooks.keepAlive = &KeepReachableInstancesAlive;
    hooks.registerMainLoop = &RegisterMainLoop;
    hooks.registerFrameMainLoop = &RegisterFrameMainLoop;
    hooks.registerEditorPlugin = &RegisterEditorClasses;
    internal::ExtensionInstanceLookup = &LookupInstance;
    internal::ExtensionInstanceLibraryOnly = &ChangeOwner;
    InstallObjectAs();
    auto& instance = gdx::On.Extension.Instance;
    instance.Set = &OnSet;
    instance.Get = &OnGet;
    instance.CheckedCall = &OnCheckedCall;
    instance.DynamicCall = &OnDynamicCall;
    instance.Free = &OnFree;
    instance.Notification = &OnNotification;
    instance.Stringify = &OnStringify;
    instance.Reference = &OnInstanceReference;
    instance.RID = &OnRID;
    auto& binding = gdx::On.Extension.Binding;
    binding.Created = &OnBindingCreated;
    binding.Removed = &OnBindingRemoved;
    binding.Reference = &OnBindingReference;
    instance.Called = &OnCalled;
    instance.PropertyList = &OnPropertyList;
    instance.PropertyHasDefault = &OnCanRevert;
    instance.PropertyGetDefault = &OnGetRevert;
    instance.PropertyValidation = &OnValidate;
    gdx::On.Extension.Class.Create = &OnCreate;
    gdx::On.Extension.Class.Method = &OnVirtual;
    gdx::On.Extension.Class.Caller = &OnCaller;
}

namespace {
// Installed when the library loads, so no caller has to remember it.
[[maybe_unused]] const bool installed_at_load = [] {
    InstallCallbacks();
    return true;
}();
} // namespace

} // namespace gd::gdclass
