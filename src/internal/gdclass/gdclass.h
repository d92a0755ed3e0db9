// Class descriptions, the builder game classes fill in describe(), and the one registrar that
// turns a description into the engine's class database.
#pragma once

#include "internal/classcall.h"
#include "internal/convert/containers.h"
#include "internal/convert/convert.h"
#include "internal/convert/unsafe.h"
#include "internal/gdclass/channels.h"
#include "internal/gdclass/children.h"
#include "internal/gdclass/held.h"
#include "internal/gdclass/keepalive.h"
#include "internal/gdextension/interface.h"
#include "internal/gdextension/values.h"
#include "internal/result.h"
#include "internal/variant.h"
#include "variant/Signal/Signal.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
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

namespace gdx = gd::gdextension;

// Property hints. A type gives at most one; WithHint replaces it.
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

} // namespace gd::gdclass

namespace gd::convert {
// Any value: an engine variant of whatever type the engine gives, copied both ways.
template <>
struct Traits<gd::gdclass::OwnedVariant> {
    static constexpr gd::Type type = gd::Type::Nil;
    static constexpr std::string_view name = "gdclass.OwnedVariant";
    static Raw Put(const gd::gdclass::OwnedVariant& value) { return Copy(value.raw()); }
    static Result<gd::gdclass::OwnedVariant> Take(const Raw& raw) {
        return gd::gdclass::OwnedVariant(raw);
    }
};
} // namespace gd::convert

namespace gd::gdclass {

struct ConstantDescription {
    std::string name;
    std::int64_t value = 0;
};

// An enumeration type's constants, registered with a class under the type's own name.
struct EnumerationDescription {
    std::string name;
    std::vector<ConstantDescription> constants;
};

// What the engine is told about the type of a property, method argument or result, or signal
// argument.
struct TypeDescription {
    gdx::VariantType type = gdx::variant_type::nil;
    std::string class_name; // the engine or game class of an object type
    Hint hint = Hint::None;
    std::string hint_string;
    // A typed array: its element's variant type; with hint ArrayType and no hint string, the
    // hint string is the engine's name of this type, asked at registration.
    gdx::VariantType element = gdx::variant_type::nil;
    // An enumeration type: its constants, made once per type.
    const EnumerationDescription* enumeration = nullptr;
};

namespace detail {

template <typename T>
using Plain = std::remove_cvref_t<T>;

// Types whose values can be read from the engine, and those that can be handed to it.
template <typename T>
concept Readable = convert::Convertible<T> && requires(const convert::Raw& raw) {
    { convert::Traits<T>::Take(raw) } -> std::same_as<Result<T>>;
};
template <typename T>
concept Writable = convert::Convertible<T> && requires(const T& value) {
    { convert::Traits<T>::Put(value) } -> std::same_as<convert::Raw>;
};

// The name of a type without its namespaces ("Speed" for "pkg::tower::Speed").
std::string UnqualifiedName(std::string_view spelled);

// T, named where it may still be incomplete: looked at only when a use instantiates it.
template <typename T, typename>
struct Deferred {
    using type = T;
};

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

template <convert::Enumeration E>
const EnumerationDescription& EnumerationOf() {
    static const EnumerationDescription described = [] {
        EnumerationDescription out;
        out.name = UnqualifiedName(convert::Traits<E>::name);
        const E zero{};
        zero.Enum([&](std::string_view constant, std::int64_t value) {
            out.constants.push_back({std::string(constant), value});
            return true;
        });
        return out;
    }();
    return described;
}

// The object class an object type names and the engine class its chain starts at: an engine
// wrapper is its own chain, a game class pointer the chain of its engine base.
template <typename P>
struct ObjectClass {
    static constexpr bool known = false;
};
template <convert::EngineClassReference P>
struct ObjectClass<P> {
    static constexpr bool known = true;
    static constexpr std::string_view name = P::class_name;
    static constexpr bool resource = InChain<P>("Resource");
    static constexpr bool node = InChain<P>("Node");
};
// A typed object id names the class of the references it gives; a plain one names none.
template <typename E>
struct ObjectClass<gd::ID<E>> : ObjectClass<E> {};
template <convert::GameClass U>
struct ObjectClass<U*> {
    static constexpr bool known = true;
    static constexpr std::string_view name = U::class_name;
    template <typename B>
    static constexpr bool BaseIn(std::string_view engine_class) {
        if constexpr (requires { typename B::Base; }) {
            return InChain<typename B::Base>(engine_class);
        }
        return false;
    }
    static constexpr bool resource = BaseIn<U>("Resource");
    static constexpr bool node = BaseIn<U>("Node");
};

// The element type of an engine Array type, when it has one.
template <typename P>
struct ElementOf {};
template <typename E>
struct ElementOf<std::vector<E>> {
    using type = E;
};
template <typename E, std::size_t N>
struct ElementOf<std::array<E, N>> {
    using type = E;
};
template <typename E>
struct ElementOf<gd::Array::Contains<E>> {
    using type = E;
};

} // namespace detail

// The engine's description of type T: variant type, class name, hint and hint string. Objects
// name their class and hint resources (17) and nodes (34); enumerations are integers with the
// enumeration hint "name:value,..."; arrays of typed elements carry the array-type hint
// ("24/17:<class>" for resources); any value is Nil.
template <typename T>
TypeDescription DescribeType() {
    using P = detail::Plain<T>;
    static_assert(convert::Convertible<P>, "no engine form for this type");
    TypeDescription out;
    out.type = static_cast<gdx::VariantType>(convert::VariantTypeOf<P>());
    if constexpr (convert::Enumeration<P>) {
        out.hint = Hint::Enum;
        out.hint_string = convert::EnumHint<P>();
        out.enumeration = &detail::EnumerationOf<P>();
    } else if constexpr (detail::ObjectClass<P>::known) {
        using Object = detail::ObjectClass<P>;
        out.class_name = std::string(Object::name);
        out.hint_string = out.class_name;
        out.hint = Object::resource ? Hint::ResourceType
                   : Object::node   ? Hint::NodeType
                                    : Hint::None;
    } else if constexpr (requires { typename detail::ElementOf<P>::type; }) {
        if (out.type == gdx::variant_type::array) {
            using E = detail::Plain<typename detail::ElementOf<P>::type>;
            out.element = static_cast<gdx::VariantType>(convert::VariantTypeOf<E>());
            if constexpr (detail::ObjectClass<E>::known) {
                if (detail::ObjectClass<E>::resource) {
                    out.hint = Hint::ArrayType;
                    out.hint_string = "24/17:" + std::string(detail::ObjectClass<E>::name);
                    return out;
                }
            }
            if (out.element != gdx::variant_type::nil) {
                out.hint = Hint::ArrayType;
            }
        }
    }
    return out;
}

// The variant types of a list of descriptions.
std::vector<gdx::VariantType> VariantTypes(std::span<const TypeDescription> types);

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
    // A value library code made and paired lets go of its engine object: unless the engine holds
    // the object by now, it is freed on the main thread at the next drain of deferred calls.
    virtual ~Instance();

    // The reference to the paired engine object, pinned from pairing to free. A value library
    // code made has none until its first use here while its class is registered: then the
    // engine object is made and paired with this very value. A value of a class not registered
    // stays unpaired and gives the zero reference.
    gdreference::Object AsObject() const;
    // The stored reference as it is: nothing is made (the keep-alive walk reads this).
    const gdreference::Object& ObjectReference() const noexcept { return object_; }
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
    virtual std::optional<std::pair<gd::Any, bool>> PropertyGetRevert(std::string_view /*name*/) {
        return std::nullopt;
    }
    // Whether the entry is valid for this instance; its changes do not reach the engine.
    virtual bool ValidateProperty(const PropertyInfo& /*property*/) { return true; }

protected:
    // The class the extension names: a library-made value finds its registration by it.
    explicit Instance(const std::type_info& named) noexcept : named_(&named) {}

private:
    friend struct InstanceAccess;
    friend struct HeldList;
    friend void detail::WalkInstance(KeepAlivePass& pass, const Instance& value);

    mutable gdreference::Object object_;
    const std::type_info* named_ = nullptr;
    // The instance handle of the pairing, and whether library code made the value (the library
    // then does not own it: its owner's scope ends the pairing).
    mutable gdx::ExtensionInstanceID handle_ = 0;
    mutable bool library_made_ = false;
    // The class's keep-alive steps, owned by the class record, which outlives its instances.
    const std::vector<KeepAliveStep>* keepalive_ = nullptr;
    mutable std::uint64_t keepalive_pass_ = 0; // the last keep-alive pass that walked it
    // The Held members linked to this value, newest first.
    mutable HeldMember* held_ = nullptr;
};

struct PropertyDescription {
    std::string member;      // the C++ member's TitleCase name
    std::string engine_name; // explicit; empty means the snake_case of member
    TypeDescription type;
    std::string group;
    std::optional<std::string> revert; // the revert value as text; empty text: the zero value
    std::string documentation;         // the editor's description of the member
    // A new engine value of the member, owned by the caller.
    std::function<convert::Raw(const Instance&)> get;
    // Stores a value already of the declared type (any type for Nil); an error, from the
    // conversion, leaves the member as it was.
    std::function<Result<void>(Instance&, const convert::Raw&)> set;
    // Gives the member its type's zero value, releasing what it held.
    std::function<void(Instance&)> clear;
    // A new engine value of the type's zero value.
    convert::Raw (*zero)() = nullptr;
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
    // The pointer call: each argument at its address in the engine's native form of its declared
    // type, the result written to the slot in native form (nothing for a null slot). May throw
    // gd::Abort, also for an argument that does not convert.
    std::function<void(Instance&, const gdx::ConstTypePtr*, void*)> pointer_call;
    // The variant call, argument count and variant types already checked: a new engine value of
    // the result (Nil without one), or Nil with `failure` naming the argument that did not
    // convert, the operation not called. May throw gd::Abort.
    std::function<convert::Raw(Instance&, const gdx::Variant* const*, CallFailure&)> variant_call;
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
    std::vector<ConstantDescription> constants;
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
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    static constexpr std::size_t count = sizeof...(A);
    template <std::size_t I>
    using Argument = std::tuple_element_t<I, std::tuple<A...>>;
    // The parameter values of one call, converted before the operation runs.
    using Values = std::tuple<Plain<A>...>;
    static std::vector<TypeDescription> Arguments() { return {DescribeType<A>()...}; }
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
inline constexpr gdx::VariantType unsupported = 0xFFFF;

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

// ---- values crossing a call: the shared steps ----

// A new engine variant of the native value at `address`, of engine type `type`.
convert::Raw VariantOfNative(gdx::VariantType type, const void* address);
// Writes `made` (owned by the caller, and consumed) to a pointer-call result slot of `type`,
// destroying the value the slot held first where its type owns one.
void WriteNativeResult(gdx::VariantType type, void* slot, convert::Raw made);
// The object of a pointer-call argument at `address`: the engine's object pointer, or for a
// reference-counted class the object inside the engine's reference; null for none.
void* ObjectOfNative(const void* address, bool reference_counted);
// The error of an object argument that is not of the declared engine class.
Error NotOfClass(void* object, std::string_view class_name);
// UTF-8 of the engine String at `address`; and a new engine String of `text` in the slot.
std::string StringOfNative(const void* address);
void WriteStringResult(void* slot, std::string_view text);
// A pointer-call argument that does not convert: the error on standard output, then an abort.
[[noreturn]] void ArgumentDidNotConvert(std::size_t index, const Error& error);

// Values that cross as one engine object: object references, engine-class references and
// game-class pointers.
template <typename R>
struct IsGamePointer : std::false_type {};
template <convert::GameClass U>
struct IsGamePointer<U*> : std::true_type {};
template <typename R>
concept ObjectValue = std::is_same_v<R, gdreference::Object> || convert::EngineClassReference<R> ||
    IsGamePointer<R>::value;
template <ObjectValue R>
gdreference::Object ReferenceOfValue(const R& value) {
    if constexpr (std::is_same_v<R, gdreference::Object>) {
        return value;
    } else if constexpr (std::is_pointer_v<R>) {
        return value == nullptr ? gdreference::Object{} : value->AsObject();
    } else {
        return value.AsObject();
    }
}
// Whether the engine's native form of an object type is an engine reference to it (a
// reference-counted class) rather than the bare pointer.
template <typename P>
constexpr bool HeldByReference() noexcept {
    if constexpr (requires { P::is_refcounted; }) {
        return P::is_refcounted;
    } else {
        return false;
    }
}
// Writes an object result to a pointer-call slot. A slot that is an engine reference takes one
// of its own (releasing what it held); the library's claim, which every copy of the reference
// shares, stays with the sweep. In a bare pointer slot, any other object the library owns is
// handed over, so the sweep never frees what the engine now holds; a borrowed one is the
// engine's already.
void WriteObjectResult(void* slot, const gdreference::Object& reference, bool held_by_reference);
// The reference a member keeps of an object stored by name: one engine reference of its own to
// a reference-counted object, owned by the library until the sweep finds no live instance
// holding it; any other object stays borrowed, found again by its id once the frame is over.
gdreference::Object MemberReference(const gdreference::Object& incoming);

template <typename M>
struct IsHeldList : std::false_type {};
template <typename E>
struct IsHeldList<std::vector<E>> : std::bool_constant<convert::EngineClassReference<E>> {};
template <typename E, std::size_t N>
struct IsHeldList<std::array<E, N>> : std::bool_constant<convert::EngineClassReference<E>> {};
// Members whose engine references a set by name turns into the member's own.
template <typename M>
concept HeldMember = convert::EngineClassReference<M> || IsHeldList<M>::value;

// Ends a member's reference to a reference-counted object the library owns and releases the
// engine reference it held, which frees the object when it was the last; a node or a borrowed
// object is left alone (false).
bool ReleaseMemberReference(const gdreference::Object& reference);

template <typename M>
void ReleaseHeld(M& value) {
    if constexpr (convert::EngineClassReference<M>) {
        if (ReleaseMemberReference(value.AsObject())) {
            value = M{};
        }
    } else if constexpr (IsHeldList<M>::value) {
        for (auto& element : value) {
            ReleaseHeld(element);
        }
    }
}

} // namespace detail

template <typename T>
void Held<T>::Release() {
    detail::ReleaseHeld(value_);
}

namespace detail {

template <typename M>
void TakeHold(M& value) {
    if constexpr (convert::EngineClassReference<M>) {
        value = M(MemberReference(value.AsObject()));
    } else if constexpr (IsHeldList<M>::value) {
        for (auto& element : value) {
            TakeHold(element);
        }
    }
}

// A variant already known to hold the declared type of P (or Nil), read as a P: plain numbers
// and math records straight from the engine's native value, everything else by its conversion.
template <typename P>
Result<P> TakeDeclared(const convert::Raw& raw) {
    static_assert(Readable<P>, "the engine cannot give a value of this type");
    if constexpr (std::is_same_v<P, bool>) {
        std::uint8_t bit = 0;
        if (convert::ReadNative(gd::Type::Bool, &raw, &bit)) {
            return bit != 0;
        }
    } else if constexpr (convert::detail::DirectElement<P>) {
        using Direct = convert::detail::Direct<P>;
        typename Direct::Native native{};
        if (convert::ReadNative(Direct::type, &raw, &native)) {
            return Direct::FromEngine(native);
        }
    }
    return convert::Traits<P>::Take(raw);
}

// Pointer-call argument `index` of the call's argument array, in the engine's native form of P's
// declared type; flags and plain numbers are read by the one raw typed access.
template <typename P>
P ArgumentFromNative(const gdx::ConstTypePtr* arguments, std::size_t index) {
    static_assert(Readable<P>, "the engine cannot give a value of this type");
    const auto frame = reinterpret_cast<std::uintptr_t>(arguments);
    [[maybe_unused]] const void* address = arguments[index];
    if constexpr (std::is_same_v<P, bool>) {
        return convert::UnsafeGet<bool>(frame, static_cast<std::int64_t>(index));
    } else if constexpr (convert::detail::DirectElement<P>) {
        using Direct = convert::detail::Direct<P>;
        return Direct::FromEngine(
            convert::UnsafeGet<typename Direct::Native>(frame, static_cast<std::int64_t>(index)));
    } else if constexpr (std::is_same_v<P, std::string>) {
        return StringOfNative(address);
    } else if constexpr (convert::EngineClassReference<P>) {
        // Borrowed for the call: the engine keeps its reference, so nothing is released after.
        constexpr bool reference_counted = [] {
            if constexpr (requires { P::is_refcounted; }) {
                return P::is_refcounted;
            }
            return false;
        }();
        void* object = ObjectOfNative(address, reference_counted);
        P out{};
        if (object != nullptr && !out.SetObject(gdreference::LetObject(object))) {
            ArgumentDidNotConvert(index, NotOfClass(object, P::class_name));
        }
        return out;
    } else {
        constexpr auto type = static_cast<gdx::VariantType>(convert::VariantTypeOf<P>());
        Result<P> value = [&] {
            if constexpr (type == gdx::variant_type::nil) {
                return convert::Traits<P>::Take(*static_cast<const convert::Raw*>(address));
            } else {
                convert::Building variant(VariantOfNative(type, address));
                return convert::Traits<P>::Take(variant.raw());
            }
        }();
        if (!value) {
            ArgumentDidNotConvert(index, value.error());
        }
        return std::move(value).value();
    }
}

// A pointer-call result, written in the engine's native form of R's declared type.
template <typename R>
void ResultToNative(void* slot, const R& value) {
    static_assert(Writable<R>, "the engine cannot take a value of this type");
    if constexpr (std::is_same_v<R, bool>) {
        convert::UnsafeSet(reinterpret_cast<std::uintptr_t>(slot), static_cast<bool>(value));
    } else if constexpr (convert::detail::DirectElement<R>) {
        convert::UnsafeSet(reinterpret_cast<std::uintptr_t>(slot),
                           convert::detail::Direct<R>::ToEngine(value));
    } else if constexpr (std::is_same_v<R, std::string>) {
        WriteStringResult(slot, value);
    } else if constexpr (ObjectValue<R>) {
        WriteObjectResult(slot, ReferenceOfValue(value), HeldByReference<R>());
    } else {
        WriteNativeResult(static_cast<gdx::VariantType>(convert::VariantTypeOf<R>()), slot,
                          convert::Traits<R>::Put(value));
    }
}

template <typename P>
bool ArgumentFromVariant(const convert::Raw& raw, P& out, std::size_t index, CallFailure& failure) {
    Result<P> value = TakeDeclared<P>(raw);
    if (!value) {
        failure.argument = static_cast<std::int32_t>(index);
        failure.message = value.error().message();
        return false;
    }
    out = std::move(value).value();
    return true;
}

template <typename S, typename C, typename F, std::size_t... I>
void PointerCall(F method, C& self, [[maybe_unused]] const gdx::ConstTypePtr* arguments,
                 void* result, std::index_sequence<I...>) {
    // Braced initialisation converts the arguments in order.
    typename S::Values values{
        ArgumentFromNative<Plain<typename S::template Argument<I>>>(arguments, I)...};
    using R = typename S::Result;
    if constexpr (std::is_void_v<R>) {
        (self.*method)(std::forward<typename S::template Argument<I>>(std::get<I>(values))...);
    } else {
        auto&& out =
            (self.*method)(std::forward<typename S::template Argument<I>>(std::get<I>(values))...);
        if (result != nullptr) {
            ResultToNative<Plain<R>>(result, out);
        }
    }
}

template <typename S, typename C, typename F, std::size_t... I>
convert::Raw VariantCall(F method, C& self, [[maybe_unused]] const gdx::Variant* const* arguments,
                         [[maybe_unused]] CallFailure& failure, std::index_sequence<I...>) {
    typename S::Values values;
    if (!(true && ... && ArgumentFromVariant(*arguments[I], std::get<I>(values), I, failure))) {
        return {};
    }
    using R = typename S::Result;
    if constexpr (std::is_void_v<R>) {
        (self.*method)(std::forward<typename S::template Argument<I>>(std::get<I>(values))...);
        return {};
    } else {
        static_assert(Writable<Plain<R>>, "the engine cannot take a value of this type");
        auto&& out =
            (self.*method)(std::forward<typename S::template Argument<I>>(std::get<I>(values))...);
        if constexpr (ObjectValue<Plain<R>>) {
            convert::Building made(convert::Traits<Plain<R>>::Put(out));
            // The variant holds its own reference to a reference-counted object; any other
            // object the library owns is the engine's from here.
            internal::HandOverInVariant(ReferenceOfValue(out));
            return made.Keep();
        } else {
            return convert::Traits<Plain<R>>::Put(out);
        }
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
            Result<M> converted = detail::TakeDeclared<M>(value);
            if (!converted) {
                return std::move(converted).error();
            }
            M incoming = std::move(converted).value();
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
        static_assert(std::is_base_of_v<typename S::Class, T>, "an operation of the class");
        MethodDescription description;
        description.operation = std::move(operation);
        description.arguments = S::Arguments();
        if constexpr (!std::is_void_v<typename S::Result>) {
            description.has_result = true;
            description.result = DescribeType<typename S::Result>();
        }
        description.pointer_call = [method](Instance& self, const gdx::ConstTypePtr* arguments,
                                            void* result) {
            detail::PointerCall<S>(method, static_cast<T&>(self), arguments, result,
                                   std::make_index_sequence<S::count>{});
        };
        description.variant_call = [method](Instance& self, const gdx::Variant* const* arguments,
                                            CallFailure& failure) {
            return detail::VariantCall<S>(method, static_cast<T&>(self), arguments, failure,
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
// a static describe(), and Register<T>() hands that to the one registrar below.
template <typename T, typename EngineBase>
class Extension : public Instance {
public:
    using Base = EngineBase;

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
