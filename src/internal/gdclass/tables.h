// The class, instance and method records the registrar makes and the engine callbacks read, and
// the tables that hold them.
#pragma once

#include "internal/convert/convert.h"
#include "internal/gdclass/channels.h"
#include "internal/gdclass/description.h"
#include "internal/gdclass/instance.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/host.h"
#include "internal/gdextension/interface.h"
#include "internal/threadsafe/threadsafe.h"
#include "variant/Signal/engine.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gd::gdclass {

using gdx::Host;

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
// UTF-8 of an engine String, and of an engine name.
std::string TextOf(gdx::String text);
std::string NameText(gdx::StringName name);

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
    std::string class_name; // the class it is registered with, for the messages of its calls
};

// A virtual the library binds: its engine name, made once and compared by identity.
struct VirtualRecord {
    std::unique_ptr<OwnedName> engine_name;
    gdx::FunctionID method = 0;
};

// What the engine's virtual call data points at: one record per question the engine asked, read
// back from its address by every call through it.
struct VirtualCaller {
    std::shared_ptr<const MethodRecord> method;
};

// A signal member, bound on every new instance to the engine signal of that name.
struct SignalBinding {
    std::string name;
    std::function<void(Instance&, const gd::Signal::Any&)> bind; // a signal member
    decltype(SignalDescription::open) open;                      // or a channel member
};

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
        gdx::Variant held{};
        gdx::variant_from_type_constructors[gdx::variant_type::string_name](&held, &name);
        entry->held = convert::Owned::Adopt(held);
        entry->text = convert::TextOf(entry->held.raw());
        return entries_.emplace(name.raw, std::move(entry)).first->second->text;
    }
    // Lets go of every held name, while the engine is still there to take them.
    void Clear() const noexcept {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    static constexpr std::size_t kKept = 256;
    struct Entry {
        convert::Owned held;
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
    // The call data handed to the engine for the virtuals, kept at their addresses for as long as
    // the class is registered.
    mutable std::mutex callers_mutex;
    mutable std::vector<std::unique_ptr<const VirtualCaller>> callers;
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

// The library's side of the pairing: the engine reference and the walk a game value carries.
struct InstanceAccess {
    static void Pair(Instance& value, void* object,
                     const std::vector<Instance::KeepAliveStep>& steps) {
        gdreference::PinObject(&value.object_, object);
        value.keepalive_ = &steps;
    }
    // Ends the value's claim on its object: copies of the value's reference lead to no object.
    static void Unpair(Instance& value) noexcept {
        gdreference::PinObject(&value.object_, nullptr);
        value.keepalive_ = nullptr;
    }
    static void Record(const Instance& value, gdx::ExtensionInstanceID handle,
                       bool library_made) noexcept {
        value.handle_ = handle;
        value.library_made_ = library_made;
    }
    static gdreference::Object& Reference(const Instance& value) noexcept { return value.object_; }
};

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
extern threadsafe::Handles<std::shared_ptr<const ClassRecord>> classes;
extern threadsafe::Handles<std::shared_ptr<InstanceRecord>> instances;
extern threadsafe::Handles<std::shared_ptr<const MethodRecord>> methods;

// The registered classes by the type their extension names: how a value library code made
// finds the class that makes its engine object. Read from any thread.
extern std::shared_mutex types_mutex;
extern std::unordered_map<std::type_index, std::shared_ptr<const ClassRecord>> registered_types;
std::shared_ptr<const ClassRecord> RegisteredType(const std::type_info& type);

// Registration runs on the main thread, but unload may come from a clean-up elsewhere.
extern std::mutex registry_mutex;
extern std::vector<std::shared_ptr<const ClassRecord>> registered; // in registration order
// Registrations waiting for a game-class parent, in queueing order.
extern std::vector<ClassDescription> waiting;
// Registrations of editor classes, waiting for the editor level.
extern std::vector<ClassDescription> editor_waiting;
extern bool editor_level_reached;
// The enumeration types whose constants went to the engine, each under the first class that
// used it; emptied at unload with the classes.
extern std::set<const EnumerationDescription*> registered_enumerations;

// Whether a variant of type `held` can be given where `declared` is declared: any value for Nil,
// and an object type also takes the null object.
bool Accepts(gdx::VariantType declared, gdx::VariantType held);
// The class's properties in the order the engine is told of them: the ungrouped ones in member
// order, then each group in order of first appearance, its properties in member order.
std::vector<const PropertyRecord*> RegistrationOrder(const ClassRecord& type);
// The registered member of that engine name.
const PropertyRecord* FindProperty(const ClassRecord& type, gdx::StringName name);
// The editor's name of a registered value type.
std::string TypeName(gdx::VariantType type);
// The engine's own name of a variant type ("int", "Vector3"), as typed-array hints spell it.
std::string EngineTypeName(gdx::VariantType type);

// Takes one class out of the engine, once, with the game values of its live instances; the
// objects of library-made values the engine does not hold are the library's to free.
void Remove(const ClassRecord& type);

} // namespace gd::gdclass
