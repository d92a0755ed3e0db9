// Class descriptions, the builder game classes fill in describe(), and the one registrar that
// turns a description into the engine's class database.
#pragma once

#include "internal/classcall.h"
#include "internal/convert/convert.h"
#include "internal/gdclass/channels.h"
#include "internal/gdclass/children.h"
#include "internal/gdclass/keepalive.h"
#include "internal/gdextension/interface.h"
#include "internal/gdextension/values.h"
#include "internal/result.h"
#include "internal/variant.h"
#include "variant/Signal/Signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace gd::gdclass {

namespace gdx = gd::gdextension;

// Property hints are enumerated values: one per property, never combined.
enum class Hint : std::uint32_t {
    None = 0,
    Range = 1,
    Enum = 2,
    ResourceType = 17,
    ArrayType = 31,
    NodeType = 34,
};

namespace usage {
inline constexpr std::uint32_t storage_editor = 6;
inline constexpr std::uint32_t nil_is_variant = 0x20000;
} // namespace usage

// An engine variant owned by the library: a nil-typed parameter or result crosses as one.
class OwnedVariant {
public:
    OwnedVariant() noexcept = default;
    explicit OwnedVariant(const gdx::Variant& borrowed); // copies through the engine
    OwnedVariant(const OwnedVariant& other);
    OwnedVariant& operator=(const OwnedVariant& other);
    OwnedVariant(OwnedVariant&& other) noexcept : raw_(std::exchange(other.raw_, {})) {}
    OwnedVariant& operator=(OwnedVariant&& other) noexcept;
    ~OwnedVariant();

    const gdx::Variant& raw() const noexcept { return raw_; }
    gdx::VariantType type() const noexcept;
    // Hands the value to the engine: the caller writes it to a slot the engine then owns.
    gdx::Variant release() noexcept { return std::exchange(raw_, {}); }

private:
    gdx::Variant raw_{};
};

// The values a registered member or method parameter may hold, by engine variant type; the
// unsigned 64-bit numbers are resource ids.
using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string, OwnedVariant,
                           std::uint64_t>;

namespace detail {
// The integers the conversions carry as resource ids rather than numbers.
template <typename T>
inline constexpr bool kResourceId = std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                    convert::VariantTypeOf<T>() == gd::Type::RID;
} // namespace detail

// Engine variant type of what a C++ member type holds; Nil means any value.
template <typename T>
constexpr gdx::VariantType VariantTypeFor() noexcept {
    if constexpr (std::is_same_v<T, bool>) {
        return gdx::variant_type::boolean;
    } else if constexpr (std::is_integral_v<T>) {
        // The type the conversions give, so the declaration matches what crosses.
        return static_cast<gdx::VariantType>(convert::VariantTypeOf<T>());
    } else if constexpr (std::is_floating_point_v<T>) {
        return gdx::variant_type::floating;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return gdx::variant_type::string;
    } else {
        static_assert(std::is_same_v<T, OwnedVariant>, "no engine form for this member type");
        return gdx::variant_type::nil;
    }
}

// Library value of a member, and back; false when the value is of another type.
template <typename T>
Value ToValue(const T& member) {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string> ||
                  std::is_same_v<T, OwnedVariant>) {
        return member;
    } else if constexpr (detail::kResourceId<T>) {
        return static_cast<std::uint64_t>(member);
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<std::int64_t>(member);
    } else {
        return static_cast<double>(member);
    }
}
template <typename T>
bool FromValue(const Value& value, T& member) {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string> ||
                  std::is_same_v<T, OwnedVariant>) {
        if (const T* held = std::get_if<T>(&value)) {
            member = *held;
            return true;
        }
        return false;
    } else if constexpr (detail::kResourceId<T>) {
        if (const auto* held = std::get_if<std::uint64_t>(&value)) {
            member = static_cast<T>(*held);
            return true;
        }
        return false;
    } else if constexpr (std::is_integral_v<T>) {
        if (const auto* held = std::get_if<std::int64_t>(&value)) {
            member = static_cast<T>(*held);
            return true;
        }
        return false;
    } else {
        if (const auto* held = std::get_if<double>(&value)) {
            member = static_cast<T>(*held);
            return true;
        }
        return false;
    }
}

// One entry of a property list, as the dynamic list and validation hooks see it.
struct PropertyInfo {
    std::string class_name;
    std::string name;
    std::uint32_t hint = 0;
    std::string hint_string;
    gdx::VariantType type = gdx::variant_type::nil;
    std::uint32_t usage = usage::storage_editor;
};

// The game value paired with one engine object. The property hooks are optional: the defaults
// answer "no hook", and the registered members decide.
class Instance {
public:
    using KeepAliveStep = std::function<void(KeepAlivePass&, const Instance&)>;

    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    virtual ~Instance() = default;

    // The reference to the paired engine object, pinned from creation to free; zero before.
    gdreference::Object AsObject() const noexcept { return object_; }
    // Every engine notification of the paired object, the 32-bit code sign-extended.
    virtual void Notification(std::int64_t /*code*/, bool /*reversed*/) {}
    // A property by a name no registered member takes: true when the class stored it.
    virtual bool Set(std::string_view /*name*/, const OwnedVariant& /*value*/) { return false; }
    // The same for reading; nullopt: the class has no property of that name.
    virtual std::optional<OwnedVariant> Get(std::string_view /*name*/) { return std::nullopt; }
    // After a registered member was stored by name, with the value as the engine gave it.
    virtual void OnSet(std::string_view /*name*/, const OwnedVariant& /*incoming*/) {}
    // Extra properties the editor lists; nullopt: the class offers no dynamic list.
    virtual std::optional<std::vector<PropertyInfo>> GetPropertyList() { return std::nullopt; }
    // Whether the named property can revert; nullopt: the registered defaults decide.
    virtual std::optional<bool> PropertyCanRevert(std::string_view /*name*/) {
        return std::nullopt;
    }
    // The revert value and whether there is one; nullopt: the registered defaults decide.
    virtual std::optional<std::pair<Value, bool>> PropertyGetRevert(std::string_view /*name*/) {
        return std::nullopt;
    }
    // Whether the entry is valid for this instance; its changes do not reach the engine.
    virtual bool ValidateProperty(const PropertyInfo& /*property*/) { return true; }

private:
    friend struct InstanceAccess;
    friend void detail::WalkInstance(KeepAlivePass& pass, const Instance& value);

    gdreference::Object object_;
    // The class's keep-alive steps, owned by the class record, which outlives its instances.
    const std::vector<KeepAliveStep>* keepalive_ = nullptr;
    mutable std::uint64_t keepalive_pass_ = 0; // the last keep-alive pass that walked it
};

struct PropertyDescription {
    std::string member;      // the C++ member's TitleCase name
    std::string engine_name; // explicit; empty means the snake_case of member
    gdx::VariantType type = gdx::variant_type::nil;
    Hint hint = Hint::None;
    std::string hint_string;
    std::string class_name;
    std::string group;
    std::optional<std::string> revert; // the revert value as text; empty text: the zero value
    std::string documentation;         // the editor's description of the member
    std::function<Value(const Instance&)> get;
    std::function<bool(Instance&, const Value&)> set; // false: wrong type, nothing stored
};

struct MethodDescription {
    std::string operation;   // TitleCase; the sort key
    std::string engine_name; // explicit; empty means the snake_case of operation
    std::vector<gdx::VariantType> arguments;
    bool has_result = false;
    gdx::VariantType result = gdx::variant_type::nil;
    // Arguments already checked against `arguments`; may throw gd::Abort.
    std::function<Value(Instance&, std::span<Value>)> call;
};

struct SignalDescription {
    std::string member; // TitleCase
    // Explicit engine name, optionally with argument names: "hit(target,amount)". Empty means
    // the snake_case of member; arguments beyond the named ones are "arg1", "arg2", ...
    std::string engine_name;
    std::vector<gdx::VariantType> arguments;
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

struct ConstantDescription {
    std::string name;
    std::int64_t value = 0;
};

// A virtual the engine base offers, as its wrapper declares it.
struct EngineVirtual {
    std::string_view name; // "_physics_process"
    std::vector<gdx::VariantType> arguments;
    bool has_result = false;
    gdx::VariantType result = gdx::variant_type::nil;
};

struct ClassDescription {
    std::string name;
    std::string parent;                // engine class name of the parent
    std::string engine_class;          // nearest engine class; empty means the parent
    std::string documentation;         // the editor's description of the class
    bool parent_is_game_class = false; // registration waits until the parent is registered
    std::function<std::unique_ptr<Instance>()> make;
    // The game value behind its base: what casts from an engine object to the game class give.
    void* (*game_value)(Instance&) = nullptr;
    std::vector<PropertyDescription> properties;
    std::vector<MethodDescription> methods;
    std::vector<ConstantDescription> constants;
    std::vector<SignalDescription> signals; // registered after properties, before methods
    // Operations overriding engine virtuals, named by the TitleCase form of the virtual's name.
    std::vector<MethodDescription> virtuals;
    bool tool = false; // a tool class has its virtuals called in the editor too
    // The virtuals of the engine base, from its wrapper's list; empty for a base without one,
    // which then offers the common node virtuals.
    std::vector<EngineVirtual> engine_virtuals;
    bool main_loop = false;     // the base is a main loop: the crash notification is handled
    bool editor_plugin = false; // added to the editor's plugins when registered in the editor
    bool editor_only = false;   // registered at the editor level only
    // Child nodes bound on READY, in declaration order, before Ready runs.
    std::vector<ChildDescription> children;
    // One step per member that can hold an engine reference, in declaration order.
    std::vector<Instance::KeepAliveStep> keepalive;
};

namespace detail {
template <typename>
struct Signature;
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    static constexpr std::size_t count = sizeof...(A);
};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...) const> : Signature<R (C::*)(A...)> {};

template <typename T>
using Plain = std::remove_cvref_t<T>;

// The argument types of a typed signal member.
template <typename... A>
struct SignalArguments {
    static std::vector<gdx::VariantType> Types() {
        return {static_cast<gdx::VariantType>(convert::VariantTypeOf<Plain<A>>())...};
    }
};
template <typename M>
struct SignalOf;
template <>
struct SignalOf<gd::Signal::Void> : SignalArguments<> {};
template <typename A>
struct SignalOf<gd::Signal::Solo<A>> : SignalArguments<A> {};
template <typename A, typename B>
struct SignalOf<gd::Signal::Pair<A, B>> : SignalArguments<A, B> {};
template <typename A, typename B, typename C>
struct SignalOf<gd::Signal::Trio<A, B, C>> : SignalArguments<A, B, C> {};

// Whether a game operation has the shape of the wrapper's declaration of a virtual: the same
// parameter types, by value or reference, and the same result type.
template <typename F, typename Expected>
struct MatchesVirtual : std::false_type {};
template <typename... A>
struct Pack {};
template <typename A, typename B>
struct SamePlainPack : std::false_type {};
template <typename... A, typename... B>
requires(sizeof...(A) == sizeof...(B)) struct SamePlainPack<Pack<A...>, Pack<B...>>
    : std::bool_constant<(true && ... && std::is_same_v<Plain<A>, Plain<B>>)> {
};
template <typename C, typename R, typename... A, typename ER, typename... EA>
struct MatchesVirtual<R (C::*)(A...), ER (*)(EA...)>
    : std::bool_constant<std::is_same_v<R, ER> && SamePlainPack<Pack<A...>, Pack<EA...>>::value> {};
template <typename C, typename R, typename... A, typename Expected>
struct MatchesVirtual<R (C::*)(A...) const, Expected> : MatchesVirtual<R (C::*)(A...), Expected> {};

// No game value converts to it: a virtual taking or giving one cannot be overridden here.
inline constexpr gdx::VariantType unsupported = 0xFFFF;

// Engine variant type of a type in a wrapper's declaration of a virtual.
template <typename A>
constexpr gdx::VariantType WrapperType() noexcept {
    using P = Plain<A>;
    if constexpr (std::is_same_v<P, bool>) {
        return gdx::variant_type::boolean;
    } else if constexpr (std::is_integral_v<P> || std::is_enum_v<P>) {
        return gdx::variant_type::integer;
    } else if constexpr (std::is_floating_point_v<P>) {
        return gdx::variant_type::floating;
    } else if constexpr (std::is_same_v<P, std::string>) {
        return gdx::variant_type::string;
    } else {
        return unsupported;
    }
}

template <typename V, typename... A>
EngineVirtual DescribeVirtual(internal::TypeList<A...>*) {
    EngineVirtual out;
    out.name = V::name;
    out.arguments = {WrapperType<A>()...};
    if constexpr (!std::is_void_v<typename V::Result>) {
        out.has_result = true;
        out.result = WrapperType<typename V::Result>();
    }
    return out;
}

template <typename... V>
std::vector<EngineVirtual> DescribeVirtuals(internal::TypeList<V...>*) {
    return {DescribeVirtual<V>(static_cast<typename V::Arguments*>(nullptr))...};
}

// Whether an engine wrapper is the named engine class or derives from it.
template <typename B>
constexpr bool InChain(std::string_view name) {
    if constexpr (requires { B::class_name; }) {
        if (B::class_name == name) {
            return true;
        }
        if constexpr (requires { typename B::Parent; }) {
            return InChain<typename B::Parent>(name);
        }
    }
    return false;
}

// The virtuals an engine wrapper declares, its own and those of its ancestors.
template <typename Base>
std::vector<EngineVirtual> VirtualsOf() {
    if constexpr (requires { typename Base::Virtuals::All; }) {
        return DescribeVirtuals(static_cast<typename Base::Virtuals::All*>(nullptr));
    } else {
        return {};
    }
}

template <typename T, typename R, typename... A, std::size_t... I>
Value Invoke(R (T::*method)(A...), T& self, [[maybe_unused]] std::span<Value> arguments,
             std::index_sequence<I...>) {
    std::tuple<Plain<A>...> converted;
    (FromValue(arguments[I], std::get<I>(converted)), ...);
    if constexpr (std::is_void_v<R>) {
        (self.*method)(std::get<I>(converted)...);
        return {};
    } else {
        return ToValue<Plain<R>>((self.*method)(std::get<I>(converted)...));
    }
}
} // namespace detail

// What a class's describe() fills in.
template <typename T>
class Describe {
public:
    // Marks the parent as a game class: registration waits for it.
    Describe& AfterParent() {
        description_.parent_is_game_class = true;
        return *this;
    }

    Describe(std::string name, std::string parent) {
        description_.name = std::move(name);
        description_.parent = std::move(parent);
        description_.make = [] { return std::make_unique<T>(); };
        if constexpr (requires { typename T::Base; }) {
            using Base = typename T::Base;
            description_.engine_virtuals = detail::VirtualsOf<Base>();
            description_.main_loop = detail::InChain<Base>("MainLoop");
            description_.editor_plugin = detail::InChain<Base>("EditorPlugin");
            // Editor classes exist only where the editor's own classes do.
            description_.editor_only = description_.editor_plugin ||
                                       detail::InChain<Base>("Script") ||
                                       detail::InChain<Base>("ScriptLanguage");
            // An editor plugin runs inside the editor, so it is a tool class.
            description_.tool = description_.editor_plugin;
        }
        description_.game_value = [](Instance& value) -> void* { return &static_cast<T&>(value); };
    }

    template <typename M>
    Describe& Property(std::string member, M T::*field, std::string_view group = {}) {
        PropertyDescription property;
        property.member = std::move(member);
        property.type = VariantTypeFor<M>();
        property.group = std::string(group);
        property.get = [field](const Instance& self) {
            return ToValue<M>(static_cast<const T&>(self).*field);
        };
        property.set = [field](Instance& self, const Value& value) {
            return FromValue<M>(value, static_cast<T&>(self).*field);
        };
        description_.properties.push_back(std::move(property));
        return *this;
    }
    // Changes the last property: its engine name, or its one hint.
    Describe& Named(std::string engine_name) {
        description_.properties.back().engine_name = std::move(engine_name);
        return *this;
    }
    // The last property can revert to this value, read as one value of its type.
    Describe& Default(std::string text) {
        description_.properties.back().revert = std::move(text);
        return *this;
    }
    // The editor's description of the last property.
    Describe& Doc(std::string text) {
        description_.properties.back().documentation = std::move(text);
        return *this;
    }
    // The editor's description of the class.
    Describe& Documentation(std::string text) {
        description_.documentation = std::move(text);
        return *this;
    }
    Describe& WithHint(Hint hint, std::string hint_string) {
        description_.properties.back().hint = hint;
        description_.properties.back().hint_string = std::move(hint_string);
        return *this;
    }

    // Marks the class as a tool class: the editor calls its virtuals too.
    Describe& Tool() {
        description_.tool = true;
        return *this;
    }

    template <typename F>
    Describe& Method(std::string operation, F method, std::string engine_name = {}) {
        description_.methods.push_back(MakeMethod(std::move(operation), method));
        description_.methods.back().engine_name = std::move(engine_name);
        return *this;
    }

    // An operation the engine calls as the virtual whose name converts to `operation`
    // ("_physics_process" for PhysicsProcess); its signature is checked at registration.
    template <typename F>
    Describe& Virtual(std::string operation, F method) {
        description_.virtuals.push_back(MakeMethod(std::move(operation), method));
        return *this;
    }

    // An engine signal with arguments of types A...; see SignalDescription for its names.
    template <typename... A>
    Describe& Signal(std::string member, std::string engine_name = {}) {
        SignalDescription signal;
        signal.member = std::move(member);
        signal.engine_name = std::move(engine_name);
        (signal.arguments.push_back(VariantTypeFor<detail::Plain<A>>()), ...);
        description_.signals.push_back(std::move(signal));
        return *this;
    }

    // A typed signal member (Void, Solo, Pair or Trio): registered like the above with the types
    // its Emit takes, and on each new instance bound to the engine signal of the instance's
    // object, so Emit reaches the engine's connections and attaching connects in the engine.
    template <typename M>
    requires requires { detail::SignalOf<M>::Types(); }
    Describe& Signal(std::string member, M T::*field, std::string engine_name = {}) {
        SignalDescription signal;
        signal.member = std::move(member);
        signal.engine_name = std::move(engine_name);
        signal.arguments = detail::SignalOf<M>::Types();
        signal.bind = [field](Instance& self, const gd::Signal::Any& engine) {
            (static_cast<T&>(self).*field).SetAny(engine);
        };
        description_.signals.push_back(std::move(signal));
        return *this;
    }

    // A channel member: a signal with the element's arguments (a function element's results, none
    // for an empty record, else the value as "event"). Each new instance gets its own open
    // channel and a task that turns every value sent into an emission on the main thread.
    template <typename M>
    requires requires { ChannelOf<M>::Types(); }
    Describe& Signal(std::string member, M T::*field, std::string engine_name = {}) {
        SignalDescription signal;
        signal.member = std::move(member);
        signal.engine_name = std::move(engine_name);
        signal.arguments = ChannelOf<M>::Types();
        signal.default_names = ChannelOf<M>::DefaultNames();
        signal.open = [field](Instance& self, const std::shared_ptr<detail::ChannelHub>& hub) {
            return ChannelOf<M>::Open(static_cast<T&>(self).*field, hub);
        };
        description_.signals.push_back(std::move(signal));
        return *this;
    }

    // The same, checked at compile time against the engine wrapper's declaration of the
    // virtual, a function taking the virtual's parameters and returning its result.
    template <typename F, typename Expected>
    Describe& Virtual(std::string operation, F method, Expected) {
        static_assert(detail::MatchesVirtual<F, Expected>::value,
                      "the operation does not match the engine virtual it overrides");
        return Virtual(std::move(operation), method);
    }

    // A child node bound on READY: the node named `member` (or found at `path`) under this
    // instance's node, made and added when missing, replaced with a warning when of another class.
    // M is an engine-class wrapper (a node of that class or a subclass is taken) or a pointer to
    // a game class (the game value behind the node is taken).
    template <typename M>
    Describe& Child(std::string member, M T::*field, std::string path = {}) {
        ChildDescription child;
        child.member = std::move(member);
        child.path = std::move(path);
        if constexpr (std::is_pointer_v<M>) {
            using U = std::remove_pointer_t<M>;
            static_assert(std::is_base_of_v<Instance, U>, "a pointer child is a game class");
            child.engine_class = [] {
                static const std::string name = U::describe().name;
                return name;
            };
            child.take = [field, name = child.engine_class](Instance& self, void* node) {
                const internal::ExtensionInstance found =
                    internal::ExtensionInstanceLookup != nullptr
                        ? internal::ExtensionInstanceLookup(node)
                        : internal::ExtensionInstance{};
                if (found.instance == nullptr || found.class_name != name()) {
                    return false;
                }
                static_cast<T&>(self).*field = static_cast<U*>(found.instance);
                return true;
            };
        } else {
            static_assert(std::is_constructible_v<M, gdx::ObjectPtr>,
                          "a child is an engine-class wrapper or a pointer to a game class");
            child.engine_class = [] { return std::string(M::class_name); };
            child.take = [field](Instance& self, void* node) {
                if (!IsA(node, M::class_name)) {
                    return false;
                }
                static_cast<T&>(self).*field = M(static_cast<gdx::ObjectPtr>(node));
                return true;
            };
        }
        description_.children.push_back(std::move(child));
        return *this;
    }

    // A member the keep-alive pass walks every frame, so the engine references it holds survive
    // the sweep for as long as the instance lives. Members that cannot hold one are refused.
    template <typename M>
    Describe& Keep(M T::*field) {
        static_assert(HoldsReferences<M>(), "this member cannot hold an engine reference");
        description_.keepalive.push_back([field](KeepAlivePass& pass, const Instance& self) {
            Walk(pass, static_cast<const T&>(self).*field);
        });
        return *this;
    }

    Describe& Constant(std::string name, std::int64_t value) {
        description_.constants.push_back({std::move(name), value});
        return *this;
    }

    ClassDescription Done() { return std::move(description_); }

private:
    template <typename F>
    static MethodDescription MakeMethod(std::string operation, F method) {
        using S = detail::Signature<F>;
        MethodDescription description;
        description.operation = std::move(operation);
        AddArguments(method, description.arguments);
        if constexpr (!std::is_void_v<typename S::Result>) {
            description.has_result = true;
            description.result = VariantTypeFor<detail::Plain<typename S::Result>>();
        }
        description.call = [method](Instance& self, std::span<Value> arguments) {
            return detail::Invoke(method, static_cast<T&>(self), arguments,
                                  std::make_index_sequence<S::count>{});
        };
        return description;
    }

    template <typename C, typename R, typename... A>
    static void AddArguments(R (C::*)(A...), std::vector<gdx::VariantType>& out) {
        (out.push_back(VariantTypeFor<detail::Plain<A>>()), ...);
    }
    template <typename C, typename R, typename... A>
    static void AddArguments(R (C::*)(A...) const, std::vector<gdx::VariantType>& out) {
        (out.push_back(VariantTypeFor<detail::Plain<A>>()), ...);
    }

    ClassDescription description_;
};

// The base of a game class over engine class EngineBase: T lists its engine-visible members in
// a static describe(), and Register<T>() hands that to the one registrar below.
template <typename T, typename EngineBase>
class Extension : public Instance {
public:
    using Base = EngineBase;
};

// Registers the class with the engine: class, properties (ungrouped first, then each group in
// first-appearance order), methods in byte order of their operation names, constants. A class
// whose game-class parent is not registered yet is queued (id 0) and registers right after that
// parent; a queued registration that then fails is reported to the engine's error log. Refuses,
// before any engine call, a class registered already, duplicate engine names and members without
// an engine form, so a refusal leaves nothing behind.
Result<gdx::ExtensionClassID> Register(ClassDescription description);

template <typename T>
Result<gdx::ExtensionClassID> Register() {
    static_assert(std::is_base_of_v<Instance, T>, "a game class derives from Extension");
    return Register(T::describe());
}

// Runs the registrations queued for the editor level; from then on such classes register at
// once. Called when the engine reaches the editor level.
void RegisterEditorLevel();

// The classes still waiting for a game-class parent that has not registered, as
// "<class> waits for <parent>", in the order they were queued: reported at the end of start-up.
std::vector<std::string> WaitingForParents();

// Removes every registered class from the engine, last registered first.
void UnregisterAll();

// The engine name a member or operation is seen under.
std::string EngineName(std::string_view explicit_name, std::string_view member);

// A signal's engine name and argument names from its name text: the name before the first "(",
// the names after it split at every "," (not trimmed); missing names are "arg1", "arg2", ...
// `defaults` names the positions left unnamed before the numbered defaults take over.
std::pair<std::string, std::vector<std::string>>
SignalNames(std::string_view text, std::size_t argument_count,
            std::span<const std::string> defaults = {});

// The operation name of an engine virtual: lower case, split at every "_", each piece
// title-cased, joined ("_physics_process" gives "PhysicsProcess").
std::string ConvertName(std::string_view engine_virtual);

// Fills the class and instance groups of the callback table; done once at load already.
void InstallCallbacks() noexcept;

} // namespace gd::gdclass
