// The seam between the generated engine-class wrappers and the engine: method entries, the
// object base, argument encoding and the calls the generated bodies make.
#pragma once

// The generated wrappers reach the engine only through the names declared here. The call frames
// of the engine boundary replace the bodies below without touching the generator's output.

#include "internal/abort.h"
#include "internal/gdextension/interface.h"
#include "internal/ring/ring.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace gd::internal {

// One engine method a wrapper family calls: looked up by class, name and hash at link time.
struct MethodEntry {
    std::string_view class_name;
    std::string_view name;
    std::int64_t hash = 0;
    gdextension::MethodBindPtr bind = nullptr;
};

// A property of an engine class and the accessors that serve it; index is -1 when none.
struct PropertyEntry {
    std::string_view name;
    std::string_view type;
    std::string_view setter;
    std::string_view getter;
    std::int64_t index = -1;
};

// A signal of an engine class; arguments as the engine declares them ("node: Node, ...").
struct SignalEntry {
    std::string_view name;
    std::size_t argument_count = 0;
    std::string_view arguments;
};

// The engine functions the wrappers need, filled in by the engine entry once the interface is
// loaded. Until then every call aborts with the name of the method it wanted.
struct EngineHooks {
    void (*ptrcall)(gdextension::MethodBindPtr method, gdextension::ObjectPtr object,
                    const void* const* arguments, void* result) = nullptr;
    gdextension::MethodBindPtr (*lookup)(std::string_view class_name, std::string_view method,
                                         std::int64_t hash) = nullptr;
    gdextension::ObjectPtr (*singleton)(std::string_view class_name) = nullptr;
};

inline EngineHooks engine_hooks;

// The root of every engine-class wrapper: a reference to one engine object.
class EngineObject {
public:
    constexpr EngineObject() noexcept = default;
    constexpr explicit EngineObject(gdextension::ObjectPtr pointer) noexcept : pointer_(pointer) {}

    constexpr gdextension::ObjectPtr engine_pointer() const noexcept { return pointer_; }
    constexpr bool is_null() const noexcept { return pointer_ == nullptr; }

private:
    gdextension::ObjectPtr pointer_ = nullptr;
};

template <typename T>
concept EngineClass = std::is_base_of_v<EngineObject, T>;

// How one value travels in the engine's pointer-call convention: integers widen to 64 bits,
// reals to double, flags are one byte, objects go as their engine pointer and every other
// value by the address of its raw engine layout.
template <typename T>
struct Encoded {
    const T& value;
    explicit Encoded(const T& v) noexcept : value(v) {}
    const void* address() const noexcept { return &value; }
};

template <>
struct Encoded<bool> {
    gdextension::Bool value;
    explicit Encoded(bool v) noexcept : value(v ? 1 : 0) {}
    const void* address() const noexcept { return &value; }
};

template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Encoded<T> {
    std::int64_t value;
    explicit Encoded(T v) noexcept : value(static_cast<std::int64_t>(v)) {}
    const void* address() const noexcept { return &value; }
};

template <typename T>
requires std::is_enum_v<T>
struct Encoded<T> {
    std::int64_t value;
    explicit Encoded(T v) noexcept : value(static_cast<std::int64_t>(v)) {}
    const void* address() const noexcept { return &value; }
};

template <typename T>
requires std::is_floating_point_v<T>
struct Encoded<T> {
    double value;
    explicit Encoded(T v) noexcept : value(static_cast<double>(v)) {}
    const void* address() const noexcept { return &value; }
};

template <EngineClass T>
struct Encoded<T> {
    gdextension::ObjectPtr value;
    explicit Encoded(const T& v) noexcept : value(v.engine_pointer()) {}
    const void* address() const noexcept { return &value; }
};

// The result slot of one call, zeroed before the engine writes it.
template <typename R>
struct ResultSlot {
    R value{};
    void* address() noexcept { return &value; }
    R take() noexcept { return value; }
};

template <>
struct ResultSlot<bool> {
    gdextension::Bool value = 0;
    void* address() noexcept { return &value; }
    bool take() const noexcept { return value != 0; }
};

template <typename R>
requires((std::is_integral_v<R> && !std::is_same_v<R, bool>) ||
         std::is_enum_v<R>) struct ResultSlot<R> {
    std::int64_t value = 0;
    void* address() noexcept { return &value; }
    R take() const noexcept { return static_cast<R>(value); }
};

template <typename R>
requires std::is_floating_point_v<R>
struct ResultSlot<R> {
    double value = 0;
    void* address() noexcept { return &value; }
    R take() const noexcept { return static_cast<R>(value); }
};

template <EngineClass R>
struct ResultSlot<R> {
    gdextension::ObjectPtr value = nullptr;
    void* address() noexcept { return &value; }
    R take() const noexcept { return R(value); }
};

[[noreturn]] inline void FailUnlinked(const MethodEntry& entry) {
    std::string message(entry.class_name);
    message += '.';
    message += entry.name;
    message += " is not linked to the engine";
    Fail(message);
}

template <typename R, typename... Arguments>
R CallEngine(const MethodEntry& entry, gdextension::ObjectPtr object,
             const Arguments&... arguments) {
    if (entry.bind == nullptr || engine_hooks.ptrcall == nullptr) {
        FailUnlinked(entry);
    }
    const std::tuple<Encoded<Arguments>...> encoded{Encoded<Arguments>(arguments)...};
    const void* addresses[sizeof...(Arguments) + 1] = {};
    std::apply(
        [&addresses](const auto&... each) {
            std::size_t index = 0;
            ((addresses[index++] = each.address()), ...);
        },
        encoded);
    // Calls buffered in the ring were made earlier and must reach the engine first.
    ring::FlushBeforeCall();
    if constexpr (std::is_void_v<R>) {
        engine_hooks.ptrcall(entry.bind, object, addresses, nullptr);
    } else {
        ResultSlot<R> slot;
        engine_hooks.ptrcall(entry.bind, object, addresses, slot.address());
        return slot.take();
    }
}

// A method of an engine object. A null reference never reaches the engine.
template <typename R, typename... Arguments>
R CallMethod(const MethodEntry& entry, const EngineObject& self, const Arguments&... arguments) {
    if (self.is_null()) {
        std::string message("call of ");
        message += entry.class_name;
        message += '.';
        message += entry.name;
        message += " on a null reference";
        Fail(message);
    }
    return CallEngine<R>(entry, self.engine_pointer(), arguments...);
}

// A static method of an engine class: no object.
template <typename R, typename... Arguments>
R CallStatic(const MethodEntry& entry, const Arguments&... arguments) {
    return CallEngine<R>(entry, nullptr, arguments...);
}

// A method that takes any number of trailing values. These travel as engine variants, which
// only the boundary's variant call frames build; it provides the definition.
template <typename R, typename... Arguments>
R CallVararg(const MethodEntry& entry, const EngineObject& self, const Arguments&... arguments);

template <typename R, typename... Arguments>
R CallStaticVararg(const MethodEntry& entry, const Arguments&... arguments);

template <EngineClass T>
T Singleton(std::string_view class_name) {
    if (engine_hooks.singleton == nullptr) {
        std::string message("singleton ");
        message += class_name;
        message += " asked for before the engine is linked";
        Fail(message);
    }
    return T(engine_hooks.singleton(class_name));
}

// Fills one family's method table. Entries the engine does not know stay null, so a call of
// them aborts with the method's name instead of crashing. Editor-only families are linked here
// at once as well; holding them back until the editor level is the linking stages' concern.
inline void LinkMethods([[maybe_unused]] std::string_view class_name,
                        std::span<MethodEntry> methods, [[maybe_unused]] bool editor) {
    for (MethodEntry& entry : methods) {
        entry.bind = engine_hooks.lookup == nullptr
                         ? nullptr
                         : engine_hooks.lookup(entry.class_name, entry.name, entry.hash);
    }
}

// A list of types that never instantiates its members, so it may name incomplete classes.
template <typename... Types>
struct TypeList {
    static constexpr std::size_t size = sizeof...(Types);
};

template <typename... Lists>
struct ConcatLists;

template <>
struct ConcatLists<> {
    using Type = TypeList<>;
};

template <typename... Types>
struct ConcatLists<TypeList<Types...>> {
    using Type = TypeList<Types...>;
};

template <typename... First, typename... Second, typename... Rest>
struct ConcatLists<TypeList<First...>, TypeList<Second...>, Rest...> {
    using Type = typename ConcatLists<TypeList<First..., Second...>, Rest...>::Type;
};

// Joins the virtual lists of a class and its ancestors.
template <typename... Lists>
using Concat = typename ConcatLists<Lists...>::Type;

} // namespace gd::internal
