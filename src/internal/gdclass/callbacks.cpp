// The engine's class and instance callbacks, and the pairing of game values with engine objects.
#include "internal/gdextension/callbacks.h"

#include "api/classes.h"
#include "classdb/RefCounted/RefCounted.h"
#include "internal/base/abort.h"
#include "internal/base/hooks.h"
#include "internal/cleanup/cleanup.h"
#include "internal/convert/convert.h"
#include "internal/gdclass/binding_classes.h"
#include "internal/gdclass/engine_classes.h"
#include "internal/gdclass/registrar.h"
#include "internal/gdclass/revert.h"
#include "internal/gdclass/singletons.h"
#include "internal/gdclass/tables.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/engine_calls.h"
#include "internal/gdextension/host.h"
#include "internal/pointers/pointers.h"
#include "internal/ring/ring.h"
#include "internal/strings/strings.h"
#include "variant/Signal/engine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <source_location>
#include <typeindex>
#include <unordered_map>

namespace gd::gdclass {

namespace {

constexpr std::int32_t crash_notification = 2012;
constexpr std::int32_t ready_notification = 13;

void FreeSignals(InstanceRecord& record) noexcept;
void DropValue(InstanceRecord& record, bool whole);

// Binds each signal member to the engine signal of the new object, pinned so the sweep leaves it
// until the pairing ends. When the engine cannot give the signals, the members stay library
// lists and the failure goes to the engine's error log: the object itself is sound, so its
// creation goes on.
void BindSignals(InstanceRecord& record) {
    const std::vector<SignalBinding>& members = record.type->signal_members;
    if (members.empty()) {
        return;
    }
    const auto make = [&] {
        for (const SignalBinding& member : members) {
            record.signals.push_back(gd::pointers::Pin(gd::Signal::NewSignalOf(
                static_cast<void*>(record.object),
                strings::InternalStringName(gd::String::As<gd::String::Name>(member.name)))));
        }
    };
    if (cleanup::Environment().traceCrash) {
        make();
    } else {
        try {
            make();
        } catch (const std::exception& failure) {
            FreeSignals(record);
            Host.Log.Error(std::string("the signals of ") + record.type->name +
                               " stay in the library: " + failure.what(),
                           "", "gdclass.BindSignals", __FILE__, __LINE__, false);
            return;
        }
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
            gdextension::calls::ObjectID(static_cast<void*>(record.object)), hub,
            std::move(channels));
    }
}

// ---- callbacks -------------------------------------------------------------------------------

// The engine callback made of `Work`: an abort goes to the engine's error log and the engine gets
// the zero answer (nothing stored or read, no object, no text), so none crosses into the engine.
// Like every entry from the engine, it catches nothing under GDTRACEBACK=crash.
template <auto Work>
struct Guarded;
template <typename Answer, typename... Arguments, Answer (*Work)(Arguments...)>
struct Guarded<Work> {
    static Answer Call(Arguments... arguments) noexcept {
        if (cleanup::Environment().traceCrash) {
            return Work(arguments...);
        }
        try {
            return Work(arguments...);
        } catch (...) {
            cleanup::ReportCurrentAbort();
            return Answer();
        }
    }
};

// The record of an instance whose game value is still paired with its object, else null.
std::shared_ptr<InstanceRecord> Paired(gdx::ExtensionInstanceID handle) {
    std::shared_ptr<InstanceRecord> record = instances.Get(handle);
    return record && record->value != nullptr ? record : nullptr;
}

// A creation that aborted part-way (a hook that failed, an engine call refused): the pairing is
// undone and the object made for it freed, so the abort the caller reports leaves nothing
// behind. A value library code made stays its owner's, unpaired; one the record owned goes.
void Unmake(InstanceRecord& record, Instance& value, gdx::ExtensionInstanceID handle) {
    const gdx::Object object = record.object;
    InstanceAccess::Unpair(value);
    DropValue(record, false);
    FreeSignals(record);
    if (handle != 0) {
        instances.Del(handle);
    }
    // The engine's free finds no pairing left to end.
    internal::Free(static_cast<gdx::ObjectPtr>(object));
}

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
    gdx::ExtensionInstanceID handle = 0;
    cleanup::UndoOnAbort(
        [&] {
            InstanceAccess::Pair(value, static_cast<void*>(object), type->keepalive);
            // The pairing's reference is the object's first holder.
            if (type->refcounted) {
                (void)gd::RefCounted(gdreference::RawObject(static_cast<void*>(object))).init_ref();
            }
            handle = instances.New(record);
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
        },
        [&] { Unmake(*record, value, handle); });
    return object;
}

gdx::ObjectPtr OnCreate(gdx::ExtensionClassID id, gdx::Bool notify_postinitialize) {
    const std::shared_ptr<const ClassRecord> type = classes.Get(id);
    if (!type) {
        return nullptr;
    }
    std::unique_ptr<Instance> value = type->make();
    Instance& made = *value;
    gdx::Object object =
        CreateInstanceFrom(type, made, std::move(value), notify_postinitialize != 0);
    // Calls buffered while the hooks ran reach the engine before it sees the object.
    ring::FlushBeforeCall();
    return static_cast<gdx::ObjectPtr>(object);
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
    // The signals belong to the object: a value library code made ends before its object, whose
    // free waits for the next drain, so an emission queued before then still finds its signal.
    // They go with the object (the engine's free, a class's removal) or with an undone creation.
    if (whole) {
        FreeSignals(record);
    }
    if (record.value != nullptr) {
        Instance* value = std::exchange(record.value, nullptr);
        {
            // Once the hooks are done, or one failed, and before the value goes, its own
            // reference and every copy lead nowhere, whatever outlives the value.
            struct Unpin {
                const gdreference::Object& reference;
                ~Unpin() { gdreference::UnpinObject(reference); }
            } const unpin{InstanceAccess::Reference(*value)};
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
        }
        record.owned.reset();
    }
}

// The trace of an ownership change, with the ownership debug switch on: the class, the new
// owner and the position of the code that asked for the hand-over.
void TraceOwnership(gdx::ObjectPtr object, bool library_only, const std::source_location& where) {
    if (!cleanup::Environment().debugOwnership) {
        return;
    }
    std::fprintf(stderr, "%s now owned by %s (%s:%u)\n", convert::ClassOf(object).c_str(),
                 library_only ? "Library" : "Engine", where.file_name(),
                 static_cast<unsigned>(where.line()));
}

// The ownership hook: who keeps a game value's engine object from now on. A value library code
// made gives its own pinned reference and, handed to the engine, no longer frees the object at
// its end; a value the engine asked for lives with its object whoever holds it, so for it the
// caller's own reference serves (null).
const gdreference::Object* ChangeOwner(gdx::ObjectPtr object, bool library_only,
                                       const std::source_location& where) {
    if (object == nullptr) {
        return nullptr;
    }
    const gdx::ExtensionInstanceID handle =
        Host.Objects.Extension.Fetch(static_cast<gdx::Object>(object));
    const std::shared_ptr<InstanceRecord> record = handle != 0 ? Paired(handle) : nullptr;
    if (!record) {
        return nullptr;
    }
    TraceOwnership(object, library_only, where);
    if (record->owned) {
        return nullptr;
    }
    record->engine_holds.store(!library_only);
    return &InstanceAccess::Reference(*record->value);
}

// Whether a registered class has `engine_class` among the engine classes it derives from. Each
// record keeps its nearest engine class, so only the engine's own chain is walked, by the class
// table of this build; a chain that leaves the table may lead anywhere.
bool RegisteredClassDerivesFrom(std::string_view engine_class) {
    std::lock_guard lock(registry_mutex);
    for (const auto& record : registered) {
        std::string_view name = record->engine_class_text;
        while (!name.empty()) {
            if (name == engine_class) {
                return true;
            }
            const auto found = std::find_if(api::classes.begin(), api::classes.end(),
                                            [name](const auto& info) { return info.name == name; });
            if (found == api::classes.end()) {
                return true;
            }
            name = found->parent;
        }
    }
    return false;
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
    const std::shared_ptr<InstanceRecord> record = handle != 0 ? Paired(handle) : nullptr;
    if (!record || record->type->game_value == nullptr) {
        return {};
    }
    return {record->type->game_value(*record->value), record->type->name};
}

// Nothing escapes the callbacks below: under GDTRACEBACK=crash an abort ends the process here,
// where it was raised, instead of being caught by the export layer on its way out.
void OnFree(gdx::ExtensionInstanceID handle) noexcept {
    if (const std::shared_ptr<InstanceRecord> record = instances.Get(handle)) {
        // The engine frees the object whatever a hook does: an abort ends the hooks only.
        if (!cleanup::Recover([&] { DropValue(*record, true); })) {
            record->value = nullptr;
            record->owned.reset();
        }
        instances.Del(handle);
    }
}

// An abort while storing (an engine call that fails, a hook that throws) stores nothing and
// stops there: the engine learns only that nothing was stored.
gdx::Bool OnSet(gdx::ExtensionInstanceID handle, gdx::StringName name, gdx::Variant value) {
    const std::shared_ptr<InstanceRecord> record = Paired(handle);
    if (!record) {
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
        return record->value->Set(type.hook_names.Text(name, spare), convert::Copy(value));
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
        record->value->OnSet(property->name, convert::Copy(value));
    }
    return true;
}

gdx::Bool OnGet(gdx::ExtensionInstanceID handle, gdx::StringName name, gdx::Variant* result) {
    const std::shared_ptr<InstanceRecord> record = Paired(handle);
    if (!record) {
        return false;
    }
    const ClassRecord& type = *record->type;
    const PropertyRecord* property = FindProperty(type, name);
    if (property == nullptr) {
        if (!type.hooks.get) {
            return false;
        }
        std::string spare;
        std::optional<convert::Owned> answer =
            record->value->Get(type.hook_names.Text(name, spare));
        if (!answer) {
            return false;
        }
        *result = answer->release();
        return true;
    }
    *result = property->description.get(*record->value).release();
    return true;
}

gdx::PropertyList OnPropertyList(gdx::ExtensionInstanceID handle) {
    const std::shared_ptr<InstanceRecord> record = Paired(handle);
    if (!record) {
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

gdx::Bool OnCanRevert(gdx::ExtensionInstanceID handle, gdx::StringName name) {
    const std::shared_ptr<InstanceRecord> record = Paired(handle);
    if (!record) {
        return false;
    }
    if (record->type->hooks.can_revert) {
        std::string spare;
        if (const std::optional<bool> hook =
                record->value->PropertyCanRevert(record->type->hook_names.Text(name, spare))) {
            return *hook;
        }
    }
    const PropertyRecord* property = FindProperty(*record->type, name);
    return property != nullptr && property->description.revert.has_value();
}

gdx::Bool OnGetRevert(gdx::ExtensionInstanceID handle, gdx::StringName name, gdx::Variant* result) {
    const std::shared_ptr<InstanceRecord> record = Paired(handle);
    if (!record) {
        return false;
    }
    if (record->type->hooks.get_revert) {
        std::string spare;
        if (auto hook =
                record->value->PropertyGetRevert(record->type->hook_names.Text(name, spare))) {
            *result = convert::Traits<gd::Any>::Put(hook->first).release();
            return hook->second;
        }
    }
    const PropertyRecord* property = FindProperty(*record->type, name);
    if (property == nullptr || !property->description.revert) {
        return false;
    }
    std::optional<convert::Owned> value =
        ParseRevert(*property->description.revert, property->description);
    if (!value) {
        return false;
    }
    *result = value->release();
    return true;
}

gdx::Bool OnValidate(gdx::ExtensionInstanceID handle, gdx::PropertyList entry) {
    const std::shared_ptr<InstanceRecord> record = Paired(handle);
    if (!record || !record->type->hooks.validate) {
        return true;
    }
    const auto& info = Host.ClassDB.PropertyList.Info;
    PropertyInfo copy;
    copy.class_name = NameText(info.ClassName(entry));
    copy.name = NameText(info.Name(entry));
    copy.hint = info.Hint(entry);
    copy.hint_string = TextOf(info.HintString(entry));
    copy.type = info.Type(entry);
    copy.library_type = convert::ConvenientLibraryTypeOf(static_cast<std::int64_t>(copy.type));
    copy.usage = info.Usage(entry);
    return record->value->ValidateProperty(copy);
}

void OnCheckedCall(gdx::ExtensionInstanceID handle, gdx::FunctionID id, void* result,
                   const gdx::ConstTypePtr* arguments) {
    const std::shared_ptr<const MethodRecord> method = methods.Get(id);
    if (method && method->description.is_static) {
        method->description.pointer_call(nullptr, arguments, result);
        return;
    }
    const std::shared_ptr<InstanceRecord> record = Paired(handle);
    if (!record || !method) {
        return;
    }
    method->description.pointer_call(record->value, arguments, result);
}

// The bound virtual of that engine name, null when the class does not override it. In the
// editor only tool classes have their virtuals called; "_ready" is never bound, Ready runs from
// the READY notification.
std::shared_ptr<const MethodRecord> BoundVirtual(const ClassRecord& type, gdx::StringName name) {
    if (type.in_editor && !type.tool) {
        return nullptr;
    }
    for (const VirtualRecord& bound : type.virtuals) {
        if (bound.engine_name->get().raw == name.raw) {
            return methods.Get(bound.method);
        }
    }
    return nullptr;
}

// Each question gets a record of its own: nothing the engine was given for one is shared with
// another, so an engine that frees or reuses what it was handed reaches no one else's.
gdx::FunctionID OnVirtual(gdx::ExtensionClassID id, gdx::StringName name, std::uint32_t) {
    const std::shared_ptr<const ClassRecord> type = classes.Get(id);
    const std::shared_ptr<const MethodRecord> bound = type ? BoundVirtual(*type, name) : nullptr;
    return bound ? methods.New(std::make_shared<const MethodRecord>(*bound)) : 0;
}

std::uintptr_t OnCaller(gdx::ExtensionClassID id, gdx::StringName name, std::uint32_t) {
    const std::shared_ptr<const ClassRecord> type = classes.Get(id);
    std::shared_ptr<const MethodRecord> bound = type ? BoundVirtual(*type, name) : nullptr;
    if (!bound) {
        return 0;
    }
    auto caller = std::make_unique<const VirtualCaller>(VirtualCaller{std::move(bound)});
    const auto address = reinterpret_cast<std::uintptr_t>(caller.get());
    std::lock_guard lock(type->callers_mutex);
    type->callers.push_back(std::move(caller));
    return address;
}

void OnCalled(gdx::ExtensionInstanceID handle, std::uintptr_t data, void* result,
              const gdx::ConstTypePtr* arguments) {
    const std::shared_ptr<InstanceRecord> record = Paired(handle);
    const auto* caller = reinterpret_cast<const VirtualCaller*>(data);
    if (!record || caller == nullptr) {
        return;
    }
    const MethodRecord& method = *caller->method;
    method.description.pointer_call(record->value, arguments, result);
    if (method.flush_after) {
        ring::FlushBeforeCall();
    }
}

void OnDynamicCall(gdx::ExtensionInstanceID handle, gdx::FunctionID id, gdx::Variant* result,
                   gdx::Int count, const gdx::Variant* const* arguments,
                   gdx::CallError* error) noexcept {
    const bool made = cleanup::Recover([&] {
        const std::shared_ptr<const MethodRecord> method = methods.Get(id);
        const bool is_static = method && method->description.is_static;
        const std::shared_ptr<InstanceRecord> record = is_static ? nullptr : Paired(handle);
        if (!is_static && !record) {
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
        *result = description.variant_call(is_static ? nullptr : record->value, arguments, failure)
                      .release();
        if (failure.argument >= 0) {
            // Of the right type but not convertible (an object of another class, say).
            const auto index = static_cast<std::size_t>(failure.argument);
            Host.Log.Error(method->class_name + "." + description.operation + ": argument " +
                               std::to_string(index + 1) + ": " + failure.message,
                           "", "gdclass.Call", __FILE__, __LINE__, false);
            error->type = gdx::call_error::invalid_argument;
            error->argument = failure.argument;
            error->expected = static_cast<std::int32_t>(description.arguments[index].type);
            return;
        }
        error->type = gdx::call_error::ok;
    });
    if (!made) {
        error->type = gdx::call_error::invalid_method;
        error->argument = 0;
        error->expected = 0;
    }
}

// The variant call the engine makes without a count: as many arguments as the method declares,
// and no record of a call error to give back.
void OnVariantCall(gdx::ExtensionInstanceID handle, gdx::FunctionID id, gdx::Variant* result,
                   const gdx::Variant* const* arguments) noexcept {
    const std::shared_ptr<const MethodRecord> method = methods.Get(id);
    const auto count = method ? static_cast<gdx::Int>(method->description.arguments.size()) : 0;
    gdx::CallError ignored{};
    OnDynamicCall(handle, id, result, count, arguments, &ignored);
}

void OnNotification(gdx::ExtensionInstanceID handle, std::int32_t what, gdx::Bool reversed) {
    const std::shared_ptr<InstanceRecord> record = Paired(handle);
    if (!record) {
        return;
    }
    // READY binds the declared children, then runs Ready, which in the editor only tool classes
    // get; both come before the game's own notification hook.
    if (what == ready_notification) {
        const ClassRecord& type = *record->type;
        BindChildren(type.children, *record->value, static_cast<void*>(record->object), type.name,
                     type.in_editor);
        if (type.ready && !(type.in_editor && !type.tool)) {
            type.ready->pointer_call(record->value, nullptr, nullptr);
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
    const std::shared_ptr<InstanceRecord> record = Paired(handle);
    if (!record || !record->type->to_string) {
        return gdx::String{};
    }
    return Host.Strings.Decode.UTF8(record->type->to_string(*record->value));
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
} // namespace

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
            (void)cleanup::Recover([&] { DropValue(*record, true); });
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
    internal::GameClassGeneration.fetch_add(1, std::memory_order_release);
}

// ---- pairing on first use --------------------------------------------------------------------

Instance::~Instance() {
    if (!library_made_ || handle_ == 0) {
        return;
    }
    (void)cleanup::Recover([&] {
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
    });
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
void InstallCallbacks() noexcept {
    startup::Hooks& hooks = startup::GetHooks();
    hooks.keepAlive = &KeepReachableInstancesAlive;
    hooks.registerMainLoop = &RegisterMainLoop;
    hooks.registerFrameMainLoop = &RegisterFrameMainLoop;
    hooks.registerEditorPlugin = &RegisterEditorClasses;
    internal::ExtensionInstanceLookup = &LookupInstance;
    internal::ExtensionInstanceLibraryOnly = &ChangeOwner;
    internal::AnyGameClassIsA = &RegisteredClassDerivesFrom;
    InstallObjectAs();
    auto& instance = gdx::On.Extension.Instance;
    instance.Set = &Guarded<&OnSet>::Call;
    instance.Get = &Guarded<&OnGet>::Call;
    instance.CheckedCall = &Guarded<&OnCheckedCall>::Call;
    instance.DynamicCall = &OnDynamicCall;
    instance.VariantCall = &OnVariantCall;
    instance.Free = &OnFree;
    instance.Notification = &Guarded<&OnNotification>::Call;
    instance.Stringify = &Guarded<&OnStringify>::Call;
    instance.Reference = &OnInstanceReference;
    instance.RID = &OnRID;
    auto& binding = gdx::On.Extension.Binding;
    binding.Created = &OnBindingCreated;
    binding.Removed = &OnBindingRemoved;
    binding.Reference = &OnBindingReference;
    instance.Called = &Guarded<&OnCalled>::Call;
    instance.PropertyList = &Guarded<&OnPropertyList>::Call;
    instance.PropertyHasDefault = &Guarded<&OnCanRevert>::Call;
    instance.PropertyGetDefault = &Guarded<&OnGetRevert>::Call;
    instance.PropertyValidation = &Guarded<&OnValidate>::Call;
    gdx::On.Extension.Class.Create = &Guarded<&OnCreate>::Call;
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
