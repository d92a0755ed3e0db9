// A class description: its properties, methods, signals, virtuals, children and options.
#pragma once

#include "internal/base/result.h"
#include "internal/convert/convert.h"
#include "internal/gdclass/channels.h"
#include "internal/gdclass/children.h"
#include "internal/gdclass/instance.h"
#include "internal/gdclass/types.h"
#include "internal/gdextension/values.h"
#include "variant/Signal/Signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace gd::gdclass {

struct PropertyDescription {
    std::string member;      // the C++ member's TitleCase name
    std::string engine_name; // explicit; empty means the snake_case of member
    TypeDescription type;
    std::string group;
    std::optional<std::string> revert; // the revert value as text; empty text: the zero value
    std::string documentation;         // the editor's description of the member
    // A new engine value of the member, owned by the caller.
    std::function<convert::Owned(const Instance&)> get;
    // Stores a value already of the declared type (any type for Nil); an error, from the
    // conversion, leaves the member as it was.
    std::function<Result<void>(Instance&, const convert::Raw&)> set;
    // Gives the member its type's zero value, releasing what it held.
    std::function<void(Instance&)> clear;
    // A new engine value of the type's zero value.
    convert::Owned (*zero)() = nullptr;
};

// Why a variant call did not reach the operation: the argument that did not convert.
struct CallFailure {
    std::int32_t argument = -1; // -1: no failure
    std::string message;
};

struct MethodDescription {
    std::string operation;   // TitleCase; the sort key
    std::string engine_name; // explicit; empty means the snake_case of operation
    std::vector<TypeDescription> arguments;
    bool has_result = false;
    TypeDescription result;
    // A plain function the engine calls on the class, without an instance: both calls then get
    // a null instance.
    bool is_static = false;
    // The pointer call: each argument at its address in the engine's native form of its declared
    // type, the result written to the slot in native form (nothing for a null slot). May throw
    // gd::Abort, also for an argument that does not convert.
    std::function<void(Instance*, const gdx::ConstTypePtr*, void*)> pointer_call;
    // The variant call, argument count and variant types already checked: a new engine value of
    // the result (Nil without one), or Nil with `failure` naming the argument that did not
    // convert, the operation not called. May throw gd::Abort.
    std::function<convert::Owned(Instance*, const gdx::Variant* const*, CallFailure&)> variant_call;
};

struct SignalDescription {
    std::string member; // TitleCase
    // Explicit engine name, optionally with argument names: "hit(target,amount)". Empty means
    // the snake_case of member; arguments beyond the named ones are "arg1", "arg2", ...
    std::string engine_name;
    std::vector<gdx::VariantType> arguments;
    // The class names of object arguments, by position; missing entries are empty.
    std::vector<std::string> argument_classes;
    // Binds the member to the engine signal of a new instance's object; empty for a signal the
    // class only declares.
    std::function<void(Instance&, const gd::Signal::Any&)> bind;
    // Opens a channel member on a new instance; empty for any other signal.
    std::function<std::shared_ptr<detail::ChannelPort>(Instance&,
                                                       const std::shared_ptr<detail::ChannelHub>&)>
        open;
    // Names for the arguments the name text leaves unnamed; past them, "arg1", "arg2", ...
    std::vector<std::string> default_names;
};

// A virtual the engine base offers, as its wrapper declares it.
struct EngineVirtual {
    std::string_view name; // "_physics_process"
    std::vector<gdx::VariantType> arguments;
    bool has_result = false;
    gdx::VariantType result = gdx::variant_type::nil;
    // The engine classes of object arguments, by position; empty for the other types.
    std::vector<std::string_view> argument_classes;
    std::string_view result_class;
};

// Which of the name-taking hooks of Instance a class overrides. The callbacks answer "not
// handled" for a class without the hook before they read the engine's name at all.
struct NameHooks {
    bool set = false;
    bool get = false;
    bool on_set = false;
    bool can_revert = false;
    bool get_revert = false;
    bool validate = false;
};

struct ClassDescription {
    std::string name;
    std::string parent;                // engine class name of the parent
    std::string engine_class;          // nearest engine class; empty means the parent
    std::string documentation;         // the editor's description of the class
    bool parent_is_game_class = false; // registration waits until the parent is registered
    // The class_name the game class declares, which must be its registered name; may be empty.
    std::string declared_name;
    // The class type, by which a value library code made finds its registration.
    const std::type_info* type = nullptr;
    // Whether a value is of the class: the class's hooks and members take it as one.
    bool (*is_class)(const Instance&) = nullptr;
    // The creation hooks the class has (OnCreate, then Init); null for neither.
    void (*on_create)(Instance&) = nullptr;
    NameHooks hooks;
    // A property modifier used where it has no property to act on, named; a description with
    // one is refused at registration.
    std::string misuse;
    std::function<std::unique_ptr<Instance>()> make;
    // The game value behind its base: what casts from an engine object to the game class give.
    void* (*game_value)(Instance&) = nullptr;
    // The engine's text of an instance: the game class's ToString, else its own String (one the
    // engine wrapper supplies does not count); null for neither.
    std::string (*to_string)(Instance&) = nullptr;
    std::vector<PropertyDescription> properties;
    std::vector<MethodDescription> methods;
    // Plain functions the engine calls on the class itself, registered under exactly the name
    // given, right after the class and its constants, before any property.
    std::vector<MethodDescription> static_methods;
    std::vector<ConstantDescription> constants;
    // Editor descriptions by engine name: of a property (replacing its own), a signal, or a
    // method, which is documented only when named here or in the preloaded record. A later entry
    // of a name replaces an earlier one.
    std::vector<std::pair<std::string, std::string>> member_documentation;
    std::vector<SignalDescription> signals; // registered after properties, before methods
    // Operations overriding engine virtuals, named by the TitleCase form of the virtual's name.
    std::vector<MethodDescription> virtuals;
    bool tool = false; // a tool class has its virtuals called in the editor too
    // The virtuals of the engine base, from its wrapper's list; empty for a base without one,
    // which then offers the common node virtuals.
    std::vector<EngineVirtual> engine_virtuals;
    bool main_loop = false;     // the base is a main loop: the crash notification is handled
    bool refcounted = false;    // the base is reference-counted: a new object's count is claimed
    bool editor_plugin = false; // added to the editor's plugins when registered in the editor
    bool editor_only = false;   // registered at the editor level only
    // Child nodes bound on READY, in declaration order, before Ready runs.
    std::vector<ChildDescription> children;
    // One step per member that can hold an engine reference, in declaration order.
    std::vector<Instance::KeepAliveStep> keepalive;
    // One step per member that holds engine objects itself (an engine reference or a list of
    // them): when the engine frees the object, each reference-counted one loses the member's
    // reference at once, in declaration order.
    std::vector<std::function<void(Instance&)>> release;
    // The class's OnFree hook, run when the engine frees the object, after the release.
    void (*on_free)(Instance&) = nullptr;
    // The class's OnRegister hook, run once per registration on a value made for it.
    void (*on_register)() = nullptr;
    std::string icon;             // the editor icon's path; empty for none
    bool node = false;            // the base is a Node
    bool shader_material = false; // a ShaderMaterial: no properties, signals or methods
    // One value of the class is made at registration and registered as the engine singleton
    // named by the class name without its leading "GoSingleton"; a node is added under the
    // scene root at the next drain of deferred calls.
    bool singleton = false;
    // Members pointing to a singleton class's value, filled when an instance is created: the
    // singleton class's type and the step that stores the value found for it.
    std::vector<std::pair<const std::type_info*, std::function<void(Instance&, Instance&)>>>
        singleton_members;
};
} // namespace gd::gdclass
