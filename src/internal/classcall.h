// The seam between the generated engine-class wrappers and the engine: method entries, the
// object base, argument encoding and the calls the generated bodies make.
#pragma once

// The generated wrappers reach the engine only through the names declared here. The call frames
// of the engine boundary replace the bodies below without touching the generator's output.

#include "internal/abort.h"
#include "internal/gdextension/interface.h"
#include "internal/ring/ring.h"

#include <cstdint>
#include <iterator>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace gd::internal {

struct MethodEntry;

// Every method entry alive in the program, in the order made: the wrapper families' tables enter
// while the program initialises, so the scene-level linking reaches each family that is linked in.
class MethodRegistry {
public:
    static MethodRegistry& Get() noexcept {
        static MethodRegistry registry;
        return registry;
    }
    void Add(MethodEntry* entry) noexcept {
        const std::lock_guard guard(lock_);
        entries_.push_back(entry);
    }
    void Remove(MethodEntry* entry) noexcept {
        const std::lock_guard guard(lock_);
        // Tables go away newest first, so the search from the back is short.
        for (auto each = entries_.rbegin(); each != entries_.rend(); ++each) {
            if (*each == entry) {
                entries_.erase(std::next(each).base());
                return;
            }
        }
    }
    std::vector<MethodEntry*> Snapshot() const {
        const std::lock_guard guard(lock_);
        return entries_;
    }

private:
    mutable std::mutex lock_;
    std::vector<MethodEntry*> entries_;
};

// One engine method a wrapper family calls: looked up by class, name and hash at link time.
struct MethodEntry {
    std::string_view class_name;
    std::string_view name;
    std::int64_t hash = 0;
    gdextension::MethodBindPtr bind = nullptr;

    MethodEntry() noexcept { MethodRegistry::Get().Add(this); }
    MethodEntry(std::string_view class_name_, std::string_view name_, std::int64_t hash_,
                gdextension::MethodBindPtr bind_ = nullptr) noexcept
        : class_name(class_name_), name(name_), hash(hash_), bind(bind_) {
        MethodRegistry::Get().Add(this);
    }
    MethodEntry(const MethodEntry& other) noexcept
        : class_name(other.class_name), name(other.name), hash(other.hash), bind(other.bind) {
        MethodRegistry::Get().Add(this);
    }
    MethodEntry& operator=(const MethodEntry&) noexcept = default;
    ~MethodEntry() { MethodRegistry::Get().Remove(this); }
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

// What linking does beyond the lookup: report a method the engine lacks, and hold back the
// tables of editor-only classes until the editor level. Unset, neither happens.
struct LinkHooks {
    void (*unknown)(const MethodEntry& entry) = nullptr;
    void (*defer_editor)(std::span<MethodEntry> methods) = nullptr;
};

inline LinkHooks link_hooks;

// The engine's name of a table member: wrappers may add one trailing "_" to a name that clashes,
// and only that one is dropped.
constexpr std::string_view EngineMethodName(std::string_view name) noexcept {
    if (!name.empty() && name.back() == '_') {
        name.remove_suffix(1);
    }
    return name;
}

// Links one entry; an entry the engine does not know stays null and is reported.
inline void LinkEntry(MethodEntry& entry) {
    if (engine_hooks.lookup == nullptr) {
        entry.bind = nullptr;
        return;
    }
    entry.bind = engine_hooks.lookup(entry.class_name, EngineMethodName(entry.name), entry.hash);
    if (entry.bind == nullptr && link_hooks.unknown != nullptr) {
        link_hooks.unknown(entry);
    }
}

// Fills one family's method table. Entries the engine does not know stay null, so a call of
// them aborts with the method's name instead of crashing. An editor-only family waits for the
// editor level when linking holds such tables back.
inline void LinkMethods([[maybe_unused]] std::string_view class_name,
                        std::span<MethodEntry> methods, bool editor) {
    if (editor && link_hooks.defer_editor != nullptr) {
        link_hooks.defer_editor(methods);
        return;
    }
    for (MethodEntry& entry : methods) {
        LinkEntry(entry);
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
