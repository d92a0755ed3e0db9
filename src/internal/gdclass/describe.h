// The builder game classes fill in describe(), and the extension base they derive from.
#pragma once

#include "internal/base/abort.h"
#include "internal/base/result.h"
#include "internal/classcall.h"
#include "internal/convert/convert.h"
#include "internal/gdclass/channels.h"
#include "internal/gdclass/children.h"
#include "internal/gdclass/description.h"
#include "internal/gdclass/held.h"
#include "internal/gdclass/instance.h"
#include "internal/gdclass/keepalive.h"
#include "internal/gdclass/native_values.h"
#include "internal/gdclass/types.h"
#include "internal/gdextension/values.h"
#include "variant/Signal/Signal.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

// The engine classes the extension base casts to, complete wherever a cast is used.
namespace gd {
class Node;
class Node3D;
class CollisionObject3D;
class PhysicsBody3D;
class StaticBody3D;
class CharacterBody3D;
class CanvasItem;
class Control;
class Container;
class BoxContainer;
class AnimationMixer;
class AnimationTree;
class MainLoop;
class SceneTree;
class EditorPlugin;
} // namespace gd

namespace gd::gdclass {

namespace detail {
template <typename... A>
struct Pack {};

// Whether T overrides the hook Instance declares as `Hook`: inherited, `&T::Hook` still names
// Instance's own. An overload set or a hidden hook counts as overridden, so it is still called.
#define GD_OVERRIDES_HOOK(Hook)                                                                    \
    template <typename T>                                                                          \
    constexpr bool Overrides##Hook = !requires {                                                   \
        requires std::is_same_v<decltype(&T::Hook), decltype(&Instance::Hook)>;                    \
    };
GD_OVERRIDES_HOOK(Set)
GD_OVERRIDES_HOOK(Get)
GD_OVERRIDES_HOOK(OnSet)
GD_OVERRIDES_HOOK(PropertyCanRevert)
GD_OVERRIDES_HOOK(PropertyGetRevert)
GD_OVERRIDES_HOOK(ValidateProperty)
#undef GD_OVERRIDES_HOOK

// The parameters and result of a game operation.
template <typename>
struct Signature;
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
    using Class = void; // a plain function: a static method of the class it is registered with
    using Result = R;
    static constexpr std::size_t count = sizeof...(A);
    template <std::size_t I>
    using Argument = std::tuple_element_t<I, std::tuple<A...>>;
    // The parameter values of one call, converted before the operation runs.
    using Values = std::tuple<Plain<A>...>;
    static std::vector<TypeDescription> Arguments() { return {DescribeType<A>()...}; }
};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(A...)> {
    using Class = C;
};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...) const> : Signature<R (C::*)(A...)> {};
// The argument types of a typed signal member.
template <typename... A>
struct SignalArguments {
    static std::vector<gdx::VariantType> Types() {
        return {static_cast<gdx::VariantType>(convert::VariantTypeOf<Plain<A>>())...};
    }
    static std::vector<std::string> Classes() { return {DescribeType<A>().class_name...}; }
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
inline constexpr gdx::VariantType unsupported = no_variant_type;

// A variant type number as the wrapper gives it; -1 marks a raw pointer, which has no variant.
constexpr gdx::VariantType WrapperType(std::int32_t type) noexcept {
    return type < 0 ? unsupported : static_cast<gdx::VariantType>(type);
}

// What the wrapper states of a virtual's types, so its object classes need not be complete.
template <typename V>
EngineVirtual DescribeVirtual() {
    EngineVirtual out;
    out.name = V::name;
    for (const std::int32_t type : V::argument_types) {
        out.arguments.push_back(WrapperType(type));
    }
    out.argument_classes.assign(V::argument_classes.begin(), V::argument_classes.end());
    if constexpr (!std::is_void_v<typename V::Result>) {
        out.has_result = true;
        out.result = WrapperType(V::result_type);
        out.result_class = V::result_class;
    }
    return out;
}

template <typename... V>
std::vector<EngineVirtual> DescribeVirtuals(internal::TypeList<V...>*) {
    return {DescribeVirtual<V>()...};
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
        description_.type = &typeid(T);
        description_.hooks = {detail::OverridesSet<T>,
                              detail::OverridesGet<T>,
                              detail::OverridesOnSet<T>,
                              detail::OverridesPropertyCanRevert<T>,
                              detail::OverridesPropertyGetRevert<T>,
                              detail::OverridesValidateProperty<T>};
        description_.is_class = [](const Instance& value) {
            return dynamic_cast<const T*>(&value) != nullptr;
        };
        constexpr bool has_on_create = requires(T & value) {
            value.OnCreate();
        };
        constexpr bool has_init = requires(T & value) {
            value.Init();
        };
        if constexpr (requires(T & value) { value.OnRegister(); }) {
            description_.on_register = [] {
                T value;
                value.OnRegister();
            };
        }
        if constexpr (requires(T & value) { value.OnFree(); }) {
            description_.on_free = [](Instance& value) { static_cast<T&>(value).OnFree(); };
        }
        if constexpr (has_on_create || has_init) {
            description_.on_create = [](Instance& value) {
                if constexpr (has_on_create) {
                    static_cast<T&>(value).OnCreate();
                }
                if constexpr (has_init) {
                    static_cast<T&>(value).Init();
                }
            };
        }
        if constexpr (requires { typename T::Base; }) {
            using Base = typename T::Base;
            description_.engine_virtuals = detail::VirtualsOf<Base>();
            description_.main_loop = detail::InChain<Base>("MainLoop");
            description_.refcounted = detail::InChain<Base>("RefCounted");
            description_.node = detail::InChain<Base>("Node");
            description_.shader_material = detail::InChain<Base>("ShaderMaterial");
            description_.editor_plugin = detail::InChain<Base>("EditorPlugin");
            // Editor classes exist only where the editor's own classes do.
            description_.editor_only = description_.editor_plugin ||
                                       detail::InChain<Base>("Script") ||
                                       detail::InChain<Base>("ScriptLanguage");
            // Editor plugins, scripts and script languages run inside the editor, so they are
            // tool classes.
            description_.tool = description_.editor_only;
        }
        description_.game_value = [](Instance& value) -> void* { return &static_cast<T&>(value); };
        if constexpr (requires(T & value) {
                          { value.ToString() } -> std::convertible_to<std::string>;
                      }) {
            description_.to_string = [](Instance& value) -> std::string {
                return static_cast<T&>(value).ToString();
            };
        } else if constexpr (requires(T & value) {
                                 { value.String() } -> std::convertible_to<std::string>;
                             } &&
                             !std::is_base_of_v<internal::EngineObject, T>) {
            description_.to_string = [](Instance& value) -> std::string {
                return static_cast<T&>(value).String();
            };
        }
        if constexpr (requires { T::class_name; }) {
            description_.declared_name = std::string(T::class_name);
        }
    }

    // A member read and written through its type's conversion; see DescribeType for what the
    // engine is told of its type.
    template <typename M>
    Describe& Property(std::string member, M T::*field, std::string_view group = {}) {
        static_assert(detail::Readable<M> && detail::Writable<M>,
                      "a property is read and written through its type's conversion");
        PropertyDescription property;
        property.member = std::move(member);
        property.type = DescribeType<M>();
        property.group = std::string(group);
        property.get = [field](const Instance& self) {
            return convert::Traits<M>::Put(static_cast<const T&>(self).*field);
        };
        property.set = [field](Instance& self, const convert::Raw& value) -> Result<void> {
            M incoming = GD_TRY(detail::TakeDeclared<M>(value));
            detail::TakeHold(incoming);
            static_cast<T&>(self).*field = std::move(incoming);
            return {};
        };
        property.clear = [field](Instance& self) { static_cast<T&>(self).*field = M{}; };
        property.zero = [] { return convert::Traits<M>::Put(M{}); };
        description_.properties.push_back(std::move(property));
        // What the member holds must outlive the sweep for as long as the instance lives; the
        // claim on a value replaced or cleared is then left for the sweep to release.
        if constexpr (detail::HeldMember<M>) {
            description_.keepalive.push_back([field](KeepAlivePass& pass, const Instance& self) {
                Walk(pass, static_cast<const T&>(self).*field);
            });
            description_.release.push_back(
                [field](Instance& self) { detail::ReleaseHeld(static_cast<T&>(self).*field); });
        }
        modifiable_ = Shape();
        return *this;
    }
    // Changes the property declared right before: its engine name, or its one hint. After
    // anything else, or before any property, the modifier acts on nothing and the class is
    // refused at registration with the modifier's name.
    Describe& Named(std::string engine_name) {
        if (PropertyDescription* property = Modified("Named")) {
            property->engine_name = std::move(engine_name);
        }
        return *this;
    }
    // The last property can revert to this value, read as one value of its type.
    Describe& Default(std::string text) {
        if (PropertyDescription* property = Modified("Default")) {
            property->revert = std::move(text);
        }
        return *this;
    }
    // The editor's description of the last property.
    Describe& Doc(std::string text) {
        if (PropertyDescription* property = Modified("Doc")) {
            property->documentation = std::move(text);
        }
        return *this;
    }
    // The editor's description of the class.
    Describe& Documentation(std::string text) {
        description_.documentation = std::move(text);
        return *this;
    }
    Describe& WithHint(Hint hint, std::string hint_string) {
        if (PropertyDescription* property = Modified("WithHint")) {
            property->type.hint = hint;
            property->type.hint_string = std::move(hint_string);
        }
        return *this;
    }
    // A range for the last property ("0,100,1"). Hints are enumerated values, not flags: the
    // range replaces whatever hint the type gave, so a node's 34 never turns into 35.
    Describe& Range(std::string hint_string) {
        if (PropertyDescription* property = Modified("Range")) {
            property->type.hint = Hint::Range;
            property->type.hint_string = std::move(hint_string);
        }
        return *this;
    }

    // Marks the class as a tool class: the editor calls its virtuals too.
    Describe& Tool() {
        description_.tool = true;
        return *this;
    }
    // The editor's icon of the class, a resource path.
    Describe& Icon(std::string path) {
        description_.icon = std::move(path);
        return *this;
    }
    // Makes the class a singleton: its name begins with "GoSingleton", and the engine singleton
    // is the rest of it.
    Describe& Singleton() {
        description_.singleton = true;
        return *this;
    }
    // A member pointing to a singleton class's value: every new instance gets that value.
    template <typename U>
    requires std::is_base_of_v<Instance, U> Describe& SingletonMember(U* T::*field) {
        description_.singleton_members.emplace_back(
            &typeid(U), [field](Instance& self, Instance& value) {
                if (auto* typed = dynamic_cast<U*>(&value)) {
                    static_cast<T&>(self).*field = typed;
                }
            });
        return *this;
    }

    // An operation the engine calls by name: under `engine_name` exactly when one is given, else
    // the snake_case of `operation`.
    template <typename F>
    requires std::is_member_function_pointer_v<F> Describe& Method(std::string operation, F method,
                                                                   std::string engine_name = {}) {
        description_.methods.push_back(MakeMethod(std::move(operation), method));
        description_.methods.back().engine_name = std::move(engine_name);
        return *this;
    }
    // A plain function the engine calls on the class, without an instance, under exactly
    // `engine_name`; its arguments are numbered from 0 ("arg_0", ...).
    template <typename R, typename... A>
    Describe& StaticMethod(std::string engine_name, R (*function)(A...)) {
        MethodDescription method = MakeMethod(engine_name, function);
        method.engine_name = std::move(engine_name);
        method.is_static = true;
        description_.static_methods.push_back(std::move(method));
        return *this;
    }
    // Replaces the default constructor: every instance, engine-made or the singleton, is the
    // value `make` returns. A constructor that returns none aborts the creation.
    template <typename F>
    requires std::is_invocable_r_v<std::unique_ptr<T>, F> Describe& Constructor(F make) {
        description_.make = [make, name = description_.name]() -> std::unique_ptr<Instance> {
            std::unique_ptr<T> made = make();
            if (made == nullptr) {
                throw gd::Abort(name + ": its constructor made no value");
            }
            return made;
        };
        return *this;
    }
    // The editor's description of the property, signal or operation of that engine name.
    Describe& DocumentMember(std::string engine_name, std::string text) {
        auto& entries = description_.member_documentation;
        const auto known = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
            return entry.first == engine_name;
        });
        if (known != entries.end()) {
            known->second = std::move(text);
        } else {
            entries.emplace_back(std::move(engine_name), std::move(text));
        }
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
        signal.arguments = detail::SignalArguments<A...>::Types();
        signal.argument_classes = detail::SignalArguments<A...>::Classes();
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
        signal.argument_classes = detail::SignalOf<M>::Classes();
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

    // Virtual, checked at compile time against the engine wrapper's declaration of the
    // virtual, a function taking the virtual's parameters and returning its result.
    template <typename F, typename Expected>
    Describe& Virtual(std::string operation, F method, Expected) {
        static_assert(detail::MatchesVirtual<F, Expected>::value,
                      "the operation does not match the engine virtual it overrides");
        return Virtual(std::move(operation), method);
    }

    // A child node bound on READY: the node named `member` (or found at `path`) under this
    // instance's node, made and added when missing, replaced with a warning when of another class.
    // The member is an engine-class wrapper, a pointer to a game class or a record built on a
    // wrapper with `nested` children of its own; see Children for the kinds and their rules.
    template <typename M>
    Describe& Child(std::string member, M T::*field, std::string path = {}) {
        return Declared(Children<T>().Child(std::move(member), field, std::move(path)));
    }
    template <typename M>
    Describe& Child(std::string member, M T::*field, Children<M> nested, std::string path = {}) {
        return Declared(
            Children<T>().Child(std::move(member), field, std::move(nested), std::move(path)));
    }
    // The same for a member the game keeps to itself: a node added for it is an internal child
    // at the front.
    template <typename M>
    Describe& InternalChild(std::string member, M T::*field, std::string path = {}) {
        return Declared(Children<T>().InternalChild(std::move(member), field, std::move(path)));
    }
    template <typename M>
    Describe& InternalChild(std::string member, M T::*field, Children<M> nested,
                            std::string path = {}) {
        return Declared(Children<T>().InternalChild(std::move(member), field, std::move(nested),
                                                    std::move(path)));
    }
    // A record embedding a pointer to a game class, bound only to a scene node of that class.
    template <typename M, typename U>
    Describe& Composite(std::string member, M T::*field, U* M::*embedded, Children<M> nested = {},
                        std::string path = {}) {
        return Declared(Children<T>().Composite(std::move(member), field, embedded,
                                                std::move(nested), std::move(path)));
    }
    // A record that is no node: its members bind as if declared in this class.
    template <typename M>
    Describe& Group(M T::*field, Children<M> nested) {
        return Declared(Children<T>().Group(field, std::move(nested)));
    }

    // A member the keep-alive pass walks every frame, so the engine references it holds survive
    // the sweep for as long as the instance lives. Members that cannot hold one are refused.
    template <typename M>
    Describe& Keep(M T::*field) {
        static_assert(HoldsReferences<M>(), "this member cannot hold an engine reference");
        description_.keepalive.push_back([field](KeepAlivePass& pass, const Instance& self) {
            Walk(pass, static_cast<const T&>(self).*field);
        });
        if constexpr (detail::HeldMember<M>) {
            description_.release.push_back(
                [field](Instance& self) { detail::ReleaseHeld(static_cast<T&>(self).*field); });
        }
        return *this;
    }

    Describe& Constant(std::string name, std::int64_t value) {
        description_.constants.push_back({std::move(name), value});
        return *this;
    }

    ClassDescription Done() { return std::move(description_); }

private:
    Describe& Declared(const Children<T>& declared) {
        for (ChildDescription& child :
             declared.Under([](Instance& self) -> T& { return static_cast<T&>(self); })) {
            description_.children.push_back(std::move(child));
        }
        return *this;
    }
    template <typename F>
    static MethodDescription MakeMethod(std::string operation, F method) {
        using S = detail::Signature<F>;
        static_assert(std::is_void_v<typename S::Class> || std::is_base_of_v<typename S::Class, T>,
                      "an operation of the class, or a plain function");
        MethodDescription description;
        description.operation = std::move(operation);
        description.arguments = S::Arguments();
        if constexpr (!std::is_void_v<typename S::Result>) {
            description.has_result = true;
            description.result = DescribeType<typename S::Result>();
        }
        // A plain function has no receiver: the engine's instance, null for it, is not read.
        description.pointer_call = [method](Instance* self, const gdx::ConstTypePtr* arguments,
                                            void* result) {
            detail::PointerCall<S>(method, static_cast<T*>(self), arguments, result,
                                   std::make_index_sequence<S::count>{});
        };
        description.variant_call = [method](Instance* self, const gdx::Variant* const* arguments,
                                            CallFailure& failure) {
            return detail::VariantCall<S>(method, static_cast<T*>(self), arguments, failure,
                                          std::make_index_sequence<S::count>{});
        };
        return description;
    }

    // How many members of each kind are declared: a modifier applies while nothing was declared
    // after the property.
    std::array<std::size_t, 7> Shape() const noexcept {
        return {description_.properties.size(), description_.methods.size(),
                description_.signals.size(),    description_.virtuals.size(),
                description_.children.size(),   description_.constants.size(),
                description_.keepalive.size()};
    }
    PropertyDescription* Modified(std::string_view modifier) {
        if (!description_.properties.empty() && modifiable_ == Shape()) {
            return &description_.properties.back();
        }
        if (description_.misuse.empty()) {
            description_.misuse =
                std::string(modifier) +
                (description_.properties.empty()
                     ? " before any Property"
                     : " after a member that is not a Property (it modifies the Property declared "
                       "right before it)");
        }
        return nullptr;
    }

    ClassDescription description_;
    std::array<std::size_t, 7> modifiable_{}; // the shape right after the last Property
};

// The base of a game class over engine class EngineBase: T lists its engine-visible members in
// a static describe(), and Register<T>() hands that to the one registrar (registrar.h).
template <typename T, typename EngineBase>
class Extension : public Instance {
public:
    using Base = EngineBase;
    // The game class this Extension names: the class deriving from it, or one of its bases.
    using Extended = T;

    Extension() noexcept : Instance(typeid(T)) {}

    // The engine object typed as the engine base, made on first use as AsObject makes it.
    EngineBase Super() const { return EngineBase(AsObject()); }

    // The engine object typed as each engine class of the base's ancestry below Object.
#define GD_EXTENSION_CAST(engine_class)                                                            \
    template <typename B = EngineBase>                                                             \
    typename detail::Deferred<gd::engine_class, B>::type As##engine_class()                        \
        const requires(detail::InChain<B>(#engine_class)) {                                        \
        return typename detail::Deferred<gd::engine_class, B>::type(AsObject());                   \
    }
    GD_EXTENSION_CAST(Node)
    GD_EXTENSION_CAST(Node3D)
    GD_EXTENSION_CAST(CollisionObject3D)
    GD_EXTENSION_CAST(PhysicsBody3D)
    GD_EXTENSION_CAST(StaticBody3D)
    GD_EXTENSION_CAST(CharacterBody3D)
    GD_EXTENSION_CAST(CanvasItem)
    GD_EXTENSION_CAST(Control)
    GD_EXTENSION_CAST(Container)
    GD_EXTENSION_CAST(BoxContainer)
    GD_EXTENSION_CAST(AnimationMixer)
    GD_EXTENSION_CAST(AnimationTree)
    GD_EXTENSION_CAST(MainLoop)
    GD_EXTENSION_CAST(SceneTree)
    GD_EXTENSION_CAST(EditorPlugin)
#undef GD_EXTENSION_CAST
};
} // namespace gd::gdclass
