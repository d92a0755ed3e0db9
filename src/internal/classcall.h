// The seam between the generated engine-class wrappers and the engine: method entries, the
// object base, argument encoding and the calls the generated bodies make.
#pragma once

// The generated wrappers reach the engine only through the names declared here. The call frames
// of the engine boundary replace the bodies below without touching the generator's output.

#include "internal/base/abort.h"
#include "internal/base/result.h"
#include "internal/convert/vararg.h"
#include "internal/gdextension/shape.h"
#include "internal/gdextension/types.h"
#include "internal/gdextension/values.h"
#include "internal/gdreference/gdreference.h"
#include "internal/ring/call.h"
#include "internal/ring/ring.h"
#include "internal/threadsafe/threadcheck.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace gd::api {
struct String;
struct StringName;
struct NodePath;
struct Variant;
struct Vector2;
struct Vector2i;
struct Rect2;
struct Rect2i;
struct Vector3;
struct Vector3i;
struct Transform2D;
struct Vector4;
struct Vector4i;
struct Plane;
struct Quaternion;
struct AABB;
struct Basis;
struct Transform3D;
struct Projection;
struct Color;
struct RID;
} // namespace gd::api

namespace gd {
class Any;
} // namespace gd

namespace gd::String {
class Unicode;
class Name;
} // namespace gd::String
namespace gd::Path {
class ToNode;
} // namespace gd::Path

namespace gd {
struct Vector2;
struct Vector2i;
struct Rect2;
struct Rect2i;
struct Vector3;
struct Vector3i;
struct Transform2D;
struct Vector4;
struct Vector4i;
struct Plane;
struct Quaternion;
struct AABB;
struct Basis;
struct Transform3D;
struct Color;
struct Projection;
} // namespace gd

namespace gd::internal {

// How a method that returns nothing reaches the engine on the main thread: buffered in the ring;
// jump-only (at once while the ring is empty, else behind the buffered calls); or buffered and
// then flushed at once, so the call and everything before it have run when the wrapper returns.
enum class Route : std::uint8_t { Buffered, JumpOnly, FlushAfter };

constexpr Route RouteOf(std::string_view class_name, std::string_view name) noexcept {
    if (class_name == "Object" &&
        (name == "can_translate_messages" || name == "set_block_signals" ||
         name == "set_message_translation" || name == "is_blocking_signals" ||
         name == "is_queued_for_deletion")) {
        return Route::JumpOnly;
    }
    // The new child's callbacks (enter tree, ready) must have run when add_child returns.
    if (class_name == "Node" && name == "add_child") {
        return Route::FlushAfter;
    }
    return Route::Buffered;
}

// One engine method a wrapper family calls: looked up by class, name and hash at link time. Plain
// data, so that the compiler lays out a family's table: a table filled by code at load would be
// filled again in every source that includes the family.
struct MethodEntry {
    std::string_view class_name;
    std::string_view name;
    std::int64_t hash = 0;
    gdextension::MethodBindPtr bind = nullptr;
    Route route = Route::Buffered;

    constexpr MethodEntry() noexcept = default;
    constexpr MethodEntry(std::string_view class_name_, std::string_view name_, std::int64_t hash_,
                          gdextension::MethodBindPtr bind_ = nullptr) noexcept
        : class_name(class_name_), name(name_), hash(hash_), bind(bind_),
          route(RouteOf(class_name_, name_)) {}
};

// Every wrapper family's method table alive in the program, in the order registered: the tables
// enter while the program initialises, so the scene-level linking reaches each family that is
// linked in.
class MethodRegistry {
public:
    static MethodRegistry& Get() noexcept {
        static MethodRegistry registry;
        return registry;
    }
    void Add(std::span<MethodEntry> table) noexcept {
        const std::lock_guard guard(lock_);
        tables_.push_back(table);
    }
    void Remove(std::span<MethodEntry> table) noexcept {
        const std::lock_guard guard(lock_);
        // Tables go away newest first, so the search from the back is short.
        for (auto each = tables_.rbegin(); each != tables_.rend(); ++each) {
            if (each->data() == table.data()) {
                tables_.erase(std::next(each).base());
                return;
            }
        }
    }
    std::vector<std::span<MethodEntry>> Snapshot() const {
        const std::lock_guard guard(lock_);
        return tables_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::span<MethodEntry>> tables_;
};

// Holds one family's table in the registry while the program (or the loaded library) lives.
class MethodTable {
public:
    explicit MethodTable(std::span<MethodEntry> table) noexcept : table_(table) {
        MethodRegistry::Get().Add(table_);
    }
    ~MethodTable() { MethodRegistry::Get().Remove(table_); }
    MethodTable(const MethodTable&) = delete;
    MethodTable& operator=(const MethodTable&) = delete;

private:
    std::span<MethodEntry> table_;
};

// The entry of a generated table for one method, or null.
template <std::size_t Size>
const MethodEntry* EntryIn(const std::array<MethodEntry, Size>& table,
                           std::string_view name) noexcept {
    for (const MethodEntry& entry : table) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

// The hash a generated table gives one of its methods, or 0: the few look-ups made by hand take
// theirs from there, so a description dumped from a real engine fixes them with the rest.
template <std::size_t Size>
constexpr std::int64_t HashIn(const std::array<MethodEntry, Size>& table,
                              std::string_view name) noexcept {
    for (const MethodEntry& entry : table) {
        if (entry.name == name) {
            return entry.hash;
        }
    }
    return 0;
}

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

// The call entry while the engine's is not set: aborts with "<Class>.<method> is not linked to
// the engine" for the entry whose bind it was handed. Being a function that aborts rather than a
// null pointer, it spares every call a test of the entry: only the bind is tested before a call.
[[noreturn]] __attribute__((cold, noinline)) void CallBeforeLink(gdextension::MethodBindPtr method,
                                                                 gdextension::ObjectPtr object,
                                                                 const void* const* arguments,
                                                                 void* result);

// The engine functions the wrappers need, filled in by the engine entry once the interface is
// loaded. Until then every call aborts with the name of the method it wanted.
struct EngineHooks {
    void (*ptrcall)(gdextension::MethodBindPtr method, gdextension::ObjectPtr object,
                    const void* const* arguments, void* result) = &CallBeforeLink;
    gdextension::MethodBindPtr (*lookup)(std::string_view class_name, std::string_view method,
                                         std::int64_t hash) = nullptr;
    gdextension::ObjectPtr (*singleton)(std::string_view class_name) = nullptr;
};

inline EngineHooks engine_hooks;

// A reference that leads to no live object stops the call with this message.
inline constexpr std::string_view kInvalidReference =
    "use of an invalid reference (please read src/variant/Object/Object.h)";
// Handing the engine an object the library never owned would let both sides free it.
inline constexpr std::string_view kIllegalTransfer =
    "illegal transfer of ownership from the library to the engine: the reference is borrowed";

// The root of every engine-class wrapper: the four-word reference to one engine object. Copies
// share the reference's tracking record, so copies of an owned reference share one release.
class EngineObject {
public:
    EngineObject() noexcept = default;
    explicit EngineObject(gdreference::Object from) noexcept : reference(std::move(from)) {}
    // An untracked reference that records the object's id: each use looks the id up once.
    explicit EngineObject(gdextension::ObjectPtr pointer)
        : reference(gdreference::RawObject(pointer)) {}

    gdreference::Object AsObject() const noexcept { return reference; }
    // Null for an empty reference and for an object the engine deleted.
    // An untracked reference without an id is its pointer, with nothing to check; the others
    // are resolved.
    gdextension::ObjectPtr engine_pointer() const {
        if (reference.sentinel == nullptr && reference.assigned.objectID == 0) {
            return reference.assigned.inEngine;
        }
        return gdreference::GetObject(reference);
    }
    bool is_null() const { return engine_pointer() == nullptr; }

    // A derived class may have an engine method of this name (RefCounted's "reference"), which
    // hides the member there: generic code reaches it through ReferenceOf.
    gdreference::Object reference;
};
static_assert(sizeof(EngineObject) == 32);

template <typename T>
concept EngineClass = std::is_base_of_v<EngineObject, T>;

// The four words of any wrapper, whatever names its class adds.
inline gdreference::Object& ReferenceOf(EngineObject& object) noexcept {
    return object.reference;
}
inline const gdreference::Object& ReferenceOf(const EngineObject& object) noexcept {
    return object.reference;
}

// Ownership across the boundary. An object the engine hands over becomes an owned reference
// (released by the sweep after a frame without use), or for a game-class instance that
// instance's own reference; an object given to the engine ends the library's claim, and a
// borrowed reference may not be given at all.
// Each takes the position of the code that asks for the hand-over, which the ownership trace
// names; left out, it is the position of the call itself.
gdreference::Object PointerWithOwnershipTransferredToLibrary(
    gdextension::ObjectPtr pointer, std::source_location where = std::source_location::current());
// The same for an object whose class is known: `may_be_game_instance` false (MayBeGameInstance)
// skips asking the engine whether it is a game-class instance.
gdreference::Object PointerWithOwnershipTransferredToLibrary(
    gdextension::ObjectPtr pointer, bool may_be_game_instance,
    std::source_location where = std::source_location::current());
gdextension::ObjectPtr PointerWithOwnershipTransferredToGodot(
    const gdreference::Object& reference,
    std::source_location where = std::source_location::current());
// What the wrappers hand over (a child added, a node queued for deletion): like the above, except
// that a borrowed reference names an object the engine owns already, so only its pointer goes.
gdextension::ObjectPtr GiveToEngine(const gdreference::Object& reference,
                                    std::source_location where = std::source_location::current());
// An object a library value hands to the engine as a variant (the result of a library callable):
// an object the engine does not count is the engine's from now on, so the library's claim ends
// and a game-class instance is held on the engine's behalf; a counted one is kept by the
// variant's own count, and the library's reference goes its usual way.
void HandOverInVariant(const gdreference::Object& reference,
                       std::source_location where = std::source_location::current());

// The main ring's flush at the library's exit: calls on objects the engine has deleted by then
// (in its own teardown) are dropped instead of reaching a dangling pointer.
void FlushLiveCalls();
// The one place the library destroys an engine object: a reference-counted object loses one
// reference and goes with its last. Off the main thread the release waits for the main thread.
// `where` is the code that asked for the free, which the free trace names.
void Free(gdextension::ObjectPtr pointer,
          std::source_location where = std::source_location::current());
// Free as a release function for owned references (the sweep, OwnObject), which hand over no
// position: the trace names this function's own line.
void ReleaseOwned(gdextension::ObjectPtr pointer);
// Ends an owned reference and frees its object; a borrowed reference is left alone.
void ObjectFree(const gdreference::Object& reference,
                std::source_location where = std::source_location::current());

// Set by class registration: for a game-class instance, switches who keeps its library value
// (library_only true: the library alone) and gives the instance's own reference; null for any
// other object. `where` is the code that asked for the hand-over, for the ownership trace.
using LibraryOnlyHook = const gdreference::Object* (*)(gdextension::ObjectPtr object,
                                                       bool library_only,
                                                       const std::source_location& where);
inline LibraryOnlyHook ExtensionInstanceLibraryOnly = nullptr;

// Set by class registration: whether some registered game class derives from the engine class
// `engine_class`, so that an object of that class may be a game-class instance. True when a
// class's ancestry runs through an engine class this build has no description of.
using GameClassIsAHook = bool (*)(std::string_view engine_class);
inline GameClassIsAHook AnyGameClassIsA = nullptr;
// Moves on after every registration and removal of a game class, once the tables have changed.
inline std::atomic<std::uint64_t> GameClassGeneration{0};

// Whether an object handed over as an R may be a game-class instance, asked of the registered
// classes once per registration change: most engine results (a collision, the multiplayer API)
// are of classes no game class derives from, and need not be asked after one by one.
template <typename R>
bool MayBeGameInstance() noexcept {
    if constexpr (!requires { R::class_name; }) {
        return true;
    } else {
        // The generation the answer was worked out for, plus one, above the answer's bit.
        static std::atomic<std::uint64_t> known{0};
        const std::uint64_t generation = GameClassGeneration.load(std::memory_order_acquire);
        const std::uint64_t kept = known.load(std::memory_order_relaxed);
        if ((kept >> 1) == generation + 1) {
            return (kept & 1) != 0;
        }
        const GameClassIsAHook ask = AnyGameClassIsA;
        const bool answer = ask == nullptr || ask(R::class_name);
        known.store(((generation + 1) << 1) | (answer ? 1 : 0), std::memory_order_relaxed);
        return answer;
    }
}

// Runs `call` on the main thread at the next drain of the deferred calls, from any thread.
void DeferCall(std::function<void()> call, std::string_view name);

// The library value behind a game-class instance and the name of its class; {null, ""} for any
// other object.
std::pair<void*, std::string_view> FindExtensionInstance(gdextension::ObjectPtr object);

// The engine's class test: true when the object is of the named class or derives from it. The
// tag is fetched at the first test after each load and kept in `cached`.
bool TestClass(std::string_view class_name, void*& cached, const gdreference::Object& from);

// The class test of a generated reference type: stores the reference when the object passes.
template <typename T>
bool SetObjectOf(T& target, const gdreference::Object& from) {
    if (!TestClass(T::class_name, T::class_tag, from)) {
        return false;
    }
    ReferenceOf(target) = from;
    return true;
}

// An argument whose object the engine takes over (a child added to a node, a node queued for
// deletion, a script set on an object).
// It keeps where it was made, the position the hand-over is traced with.
template <EngineClass T>
struct Given {
    const T& value;
    std::source_location where;
};
template <EngineClass T>
Given<T> Give(const T& value,
              std::source_location where = std::source_location::current()) noexcept {
    return Given<T>{value, where};
}

// Who owns an object result: by its class (reference-counted results carry a reference for the
// caller), or the library whatever the class (a new object such as an instantiated scene).
enum class Take { ByClass, Library };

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

// The engine pointer of an object argument: the null reference passes as null, one that leads to
// no live object aborts, as a receiver does.
inline gdextension::ObjectPtr Argument(const EngineObject& object) {
    const gdreference::Object& reference = ReferenceOf(object);
    if (reference.sentinel == nullptr && reference.assigned.objectID == 0) {
        return reference.assigned.inEngine;
    }
    gdextension::ObjectPtr pointer = gdreference::GetObject(reference);
    if (pointer == nullptr) [[unlikely]] {
        Fail(kInvalidReference);
    }
    return pointer;
}

template <EngineClass T>
struct Encoded<T> {
    gdextension::ObjectPtr value;
    explicit Encoded(const T& v) : value(Argument(v)) {}
    const void* address() const noexcept { return &value; }
};

// Checked before the hand-over, so a gone object ends nothing.
template <EngineClass T>
struct Encoded<Given<T>> {
    gdextension::ObjectPtr value;
    explicit Encoded(const Given<T>& v)
        : value(((void)Argument(v.value), GiveToEngine(ReferenceOf(v.value), v.where))) {}
    const void* address() const noexcept { return &value; }
};

// The result slot of one call, zeroed before the engine writes it.
template <typename R, Take ownership = Take::ByClass>
struct ResultSlot {
    R value{};
    void* address() noexcept { return &value; }
    R take() noexcept { return value; }
};

template <Take ownership>
struct ResultSlot<bool, ownership> {
    gdextension::Bool value = 0;
    void* address() noexcept { return &value; }
    bool take() const noexcept { return value != 0; }
};

template <typename R, Take ownership>
requires((std::is_integral_v<R> && !std::is_same_v<R, bool>) ||
         std::is_enum_v<R>) struct ResultSlot<R, ownership> {
    std::int64_t value = 0;
    void* address() noexcept { return &value; }
    R take() const noexcept { return static_cast<R>(value); }
};

template <typename R, Take ownership>
requires std::is_floating_point_v<R>
struct ResultSlot<R, ownership> {
    double value = 0;
    void* address() noexcept { return &value; }
    R take() const noexcept { return static_cast<R>(value); }
};

// An object the engine keeps is borrowed for the frame; one handed over is owned.
template <EngineClass R, Take ownership>
struct ResultSlot<R, ownership> {
    gdextension::ObjectPtr value = nullptr;
    void* address() noexcept { return &value; }
    R take() const {
        if (value == nullptr) {
            return R{};
        }
        if (ownership == Take::Library || R::is_refcounted) {
            return R(PointerWithOwnershipTransferredToLibrary(value, MayBeGameInstance<R>()));
        }
        return R(gdreference::LetObject(value));
    }
};

// Aborts with "<Class>.<method> is not linked to the engine"; kept out of line, so the wrappers'
// own path stays small.
[[noreturn]] __attribute__((cold, noinline)) void FailUnlinked(const MethodEntry& entry);

// Whether a pointer call of the entry stops before the engine: an entry the engine did not link.
// Calls of a linked entry while the engine's call entry is not set stop in CallBeforeLink.
inline bool Unlinked(const MethodEntry& entry) noexcept {
    return entry.bind == nullptr;
}

// Whether a call of the entry reaches the engine by any way: the entry is linked and so is the
// engine's call entry.
inline bool Linked(const MethodEntry& entry) noexcept {
    return entry.bind != nullptr && engine_hooks.ptrcall != &CallBeforeLink;
}

// The library's math values the wrappers take in the engine's own layout; a basis and a
// transform travel as a transposed copy, which is in that layout too.
template <typename T>
inline constexpr bool kLibraryMathValue =
    std::is_same_v<T, Basis> || std::is_same_v<T, Transform3D> || std::is_same_v<T, Vector2> ||
    std::is_same_v<T, Vector2i> || std::is_same_v<T, Rect2> || std::is_same_v<T, Rect2i> ||
    std::is_same_v<T, Vector3> || std::is_same_v<T, Vector3i> || std::is_same_v<T, Transform2D> ||
    std::is_same_v<T, Vector4> || std::is_same_v<T, Vector4i> || std::is_same_v<T, Plane> ||
    std::is_same_v<T, Quaternion> || std::is_same_v<T, AABB> || std::is_same_v<T, Color> ||
    std::is_same_v<T, Projection>;

// Values whose bytes are the whole value: a copy of them in the ring stays valid after the
// caller's value is gone. Strings, names, paths, containers, callables and variants hold engine
// memory the caller may release before a flush, so calls taking them are not buffered.
template <typename T>
inline constexpr bool kPlainValue =
    std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_same_v<T, api::Vector2> ||
    std::is_same_v<T, api::Vector2i> || std::is_same_v<T, api::Rect2> ||
    std::is_same_v<T, api::Rect2i> || std::is_same_v<T, api::Vector3> ||
    std::is_same_v<T, api::Vector3i> || std::is_same_v<T, api::Transform2D> ||
    std::is_same_v<T, api::Vector4> || std::is_same_v<T, api::Vector4i> ||
    std::is_same_v<T, api::Plane> || std::is_same_v<T, api::Quaternion> ||
    std::is_same_v<T, api::AABB> || std::is_same_v<T, api::Basis> ||
    std::is_same_v<T, api::Transform3D> || std::is_same_v<T, api::Projection> ||
    std::is_same_v<T, api::Color> || std::is_same_v<T, api::RID> || kLibraryMathValue<T>;

// The type whose bytes one argument puts in the call.
template <typename Argument>
using EncodedValue = std::remove_cvref_t<decltype(std::declval<Encoded<Argument>&>().value)>;

// The packed argument record of a buffered call: each value at its size code's alignment.
template <typename... Values>
struct PackedRecord {
    static constexpr gdextension::Shape shape =
        gdextension::MakeShape(0, {gdextension::SizeOf<Values>()...});
    static constexpr std::size_t size = gdextension::SizeArguments(shape);
    static constexpr std::array<std::size_t, sizeof...(Values)> offsets = [] {
        std::array<std::size_t, sizeof...(Values)> result{};
        [[maybe_unused]] std::size_t offset = 0;
        [[maybe_unused]] std::size_t index = 0;
        ((offset = gdextension::AlignUp(offset, alignof(Values)), result[index++] = offset,
          offset += sizeof(Values)),
         ...);
        return result;
    }();
    // Padded to whole words: the ring copies it a word at a time.
    alignas(16) std::uint8_t bytes[size > 0 ? (size + 7) / 8 * 8 : 8] = {};
};

// The argument-pointer array of the engine's pointer call, one address per encoded value and a
// null after the last. Only a call made at once needs it: a buffered call's flush builds its own.
template <typename Tuple>
std::array<const void*, std::tuple_size_v<Tuple> + 1> AddressesOf(const Tuple& encoded) noexcept {
    std::array<const void*, std::tuple_size_v<Tuple> + 1> addresses{};
    std::apply(
        [&addresses](const auto&... each) {
            [[maybe_unused]] std::size_t index = 0;
            ((addresses[index++] = each.address()), ...);
        },
        encoded);
    return addresses;
}

// Writes the encoded values into a record of Record's layout, each straight at its offset: a
// record assembled byte by byte and read back a word at a time stalls on the reads.
template <typename Record, typename Tuple>
inline void WriteRecord(const Tuple& encoded, std::uint8_t* into) noexcept {
    std::apply(
        [into](const auto&... each) {
            [[maybe_unused]] std::size_t index = 0;
            ((std::memcpy(into + Record::offsets[index++], each.address(), sizeof(each.value))),
             ...);
        },
        encoded);
}

// Whether a call with these arguments may wait in the ring: every value is whole in its bytes
// and the record fits an entry.
template <typename... Arguments>
inline constexpr bool kBufferable = [] {
    if constexpr ((kPlainValue<EncodedValue<Arguments>> && ...)) {
        return PackedRecord<EncodedValue<Arguments>...>::size <= ring::kArgumentBytes;
    } else {
        return false;
    }
}();

// The main-thread steps of a call without a result that the common case never takes: a
// jump-only method, a method whose callbacks must have run when it returns (add_child), a ring
// that is full or whose next slot a running flush still needs, a ring that runs its entries
// through another engine entry than the wrappers' (a test's recorder), and arguments that hold
// engine memory. Those that go at once run after the calls buffered before them.
template <typename... Arguments>
__attribute__((noinline)) void
CallWithoutResultOnMain(const MethodEntry& entry, gdextension::ObjectPtr object,
                        std::uint64_t owner, std::source_location pc,
                        const std::tuple<Encoded<Arguments>...>& encoded) {
    if constexpr (kBufferable<Arguments...>) {
        using Record = PackedRecord<EncodedValue<Arguments>...>;
        // The ring runs its entries through its own entry; a call meant for another cannot wait
        // there.
        if (ring::CurrentPtrcall() == engine_hooks.ptrcall) {
            if (entry.route == Route::JumpOnly && ring::Main().Empty()) {
                engine_hooks.ptrcall(entry.bind, object, AddressesOf(encoded).data(), nullptr);
                return;
            }
            if (ring::Entry* reserved =
                    ring::ReserveFromWrapper(object, entry.bind, Record::shape, pc, owner)) {
                WriteRecord<Record>(encoded, reserved->Args);
            } else {
                Record record;
                WriteRecord<Record>(encoded, record.bytes);
                ring::BufferFromWrapper(object, entry.bind, Record::shape, record.bytes,
                                        Record::size, owner, pc);
            }
            if (entry.route == Route::FlushAfter) {
                ring::Main().Flush();
            }
            return;
        }
    }
    if (!ring::Main().Empty()) {
        ring::detail::FlushMain();
    }
    engine_hooks.ptrcall(entry.bind, object, AddressesOf(encoded).data(), nullptr);
}

// A call without a result made off the main thread: at once, in the caller's order.
template <typename... Arguments>
__attribute__((noinline)) void
CallWithoutResultElsewhere(const MethodEntry& entry, gdextension::ObjectPtr object,
                           const std::tuple<Encoded<Arguments>...>& encoded) {
    engine_hooks.ptrcall(entry.bind, object, AddressesOf(encoded).data(), nullptr);
}

// Every way of a call without a result but the common buffered one (arguments that hold engine
// memory, a method of another route): at once off the main thread, else the main thread's steps.
template <typename... Arguments>
__attribute__((noinline)) void
CallWithoutResultOutOfLine(const MethodEntry& entry, gdextension::ObjectPtr object,
                           std::uint64_t owner, std::source_location caller,
                           const std::tuple<Encoded<Arguments>...>& encoded) {
    if (!threadsafe::IsMainThread()) {
        CallWithoutResultElsewhere<Arguments...>(entry, object, encoded);
        return;
    }
    CallWithoutResultOnMain<Arguments...>(entry, object, owner, caller, encoded);
}

// A call without a result. On the main thread it is buffered in the ring (unless an argument
// holds engine memory, when the ring is flushed and the call made at once); elsewhere it goes to
// the engine at once. The order of the main thread's calls is kept either way. A buffered call
// keeps `caller`, the place in game code that made it, for the crash report of a flush.
// Inline in every wrapper's caller: the common case (a plain call on the main thread, room in
// the ring) then writes its entry from the registers the caller already holds, with no call, no
// spilled argument tuple and no second look at the entry; each of the other cases is one call
// out of line (one copy per argument list), which the call made at once off the main thread
// would have paid anyway.
// `route` is the method's route (RouteOf its names, as in its table entry), known where the
// wrapper is compiled, so the common case asks nothing of the entry but its bind.
template <Route route, typename... Arguments>
inline __attribute__((always_inline)) void
CallWithoutResult(const MethodEntry& entry, gdextension::ObjectPtr object, std::uint64_t owner,
                  std::source_location caller, const Arguments&... arguments) {
    if constexpr (kBufferable<Arguments...> && route == Route::Buffered) {
        // Each way encodes the values itself, once: a tuple shared by the common case and the
        // calls out of line would have its address leave, and the common case would then keep
        // it in memory and read it back. Encoding may abort (an argument that leads to no
        // object), so it comes before an entry is taken.
        if (!threadsafe::IsMainThread()) {
            const std::tuple<Encoded<Arguments>...> encoded{Encoded<Arguments>(arguments)...};
            CallWithoutResultElsewhere<Arguments...>(entry, object, encoded);
            return;
        }
        if (ring::CurrentPtrcall() == engine_hooks.ptrcall) [[likely]] {
            using Record = PackedRecord<EncodedValue<Arguments>...>;
            const std::tuple<Encoded<Arguments>...> encoded{Encoded<Arguments>(arguments)...};
            if (ring::Entry* reserved = ring::ReserveFromWrapper(object, entry.bind, Record::shape,
                                                                 caller, owner)) [[likely]] {
                WriteRecord<Record>(encoded, reserved->Args);
                return;
            }
            // A copy (plain values all): handed the common case's own tuple, the call would make
            // that case read its values back from memory rather than from registers.
            const std::tuple<Encoded<Arguments>...> values = encoded;
            CallWithoutResultOnMain<Arguments...>(entry, object, owner, caller, values);
            return;
        }
        const std::tuple<Encoded<Arguments>...> encoded{Encoded<Arguments>(arguments)...};
        CallWithoutResultOnMain<Arguments...>(entry, object, owner, caller, encoded);
    } else {
        const std::tuple<Encoded<Arguments>...> encoded{Encoded<Arguments>(arguments)...};
        CallWithoutResultOutOfLine<Arguments...>(entry, object, owner, caller, encoded);
    }
}

// `owner` is the receiver's instance id (0 for none), kept with a buffered call so that a flush
// at exit can tell whether its object still exists; `caller` is where a call without a result
// was made (see CallWithoutResult). Unlike CallWithoutResult this is left to the compiler's
// judgement: forced into the caller, a call with a result builds its argument addresses and
// result slot in the caller's frame, which costs the call half as much again.
template <typename R, Take ownership = Take::ByClass, typename... Arguments>
R CallEngine(const MethodEntry& entry, gdextension::ObjectPtr object, std::uint64_t owner,
             std::source_location caller, const Arguments&... arguments) {
    if constexpr (std::is_void_v<R>) {
        // The route is the entry's here, so it is asked at run time.
        if (entry.route == Route::Buffered) [[likely]] {
            CallWithoutResult<Route::Buffered, Arguments...>(entry, object, owner, caller,
                                                             arguments...);
        } else {
            const std::tuple<Encoded<Arguments>...> encoded{Encoded<Arguments>(arguments)...};
            CallWithoutResultOutOfLine<Arguments...>(entry, object, owner, caller, encoded);
        }
    } else {
        const std::tuple<Encoded<Arguments>...> encoded{Encoded<Arguments>(arguments)...};
        // Built here rather than through AddressesOf: one call layer more keeps this body out of
        // the wrappers' callers.
        const void* addresses[sizeof...(Arguments) + 1] = {};
        std::apply(
            [&addresses](const auto&... each) {
                [[maybe_unused]] std::size_t index = 0;
                ((addresses[index++] = each.address()), ...);
            },
            encoded);
        // Calls buffered in the ring were made earlier and must reach the engine first.
        ring::FlushBeforeCall();
        ResultSlot<R, ownership> slot;
        engine_hooks.ptrcall(entry.bind, object, addresses, slot.address());
        return slot.take();
    }
}

// The engine pointer of a receiver, or an abort when the reference leads to no live object.
inline gdextension::ObjectPtr Receiver(const EngineObject& self) {
    gdextension::ObjectPtr object = self.engine_pointer();
    if (object == nullptr) {
        Fail(kInvalidReference);
    }
    return object;
}
// A receiver the engine takes over (queue_free): checked first, handed over after.
template <EngineClass T>
gdextension::ObjectPtr Receiver(const Given<T>& self) {
    (void)Receiver(static_cast<const EngineObject&>(self.value));
    return GiveToEngine(ReferenceOf(self.value), self.where);
}

// The instance id a receiver's reference recorded when it was made.
inline std::uint64_t OwnerOf(const EngineObject& self) noexcept {
    return self.reference.assigned.objectID;
}
template <EngineClass T>
std::uint64_t OwnerOf(const Given<T>& self) noexcept {
    return OwnerOf(static_cast<const EngineObject&>(self.value));
}

// A method of an engine object, made at `caller` (a call without a result may run later, at a
// flush, and a fault there is reported at that place). A reference that leads to no live object
// never reaches the engine, and an unlinked method gives up nothing the receiver holds.
template <typename R, Take ownership = Take::ByClass, typename Self, typename... Arguments>
R CallMethodAt(std::source_location caller, const MethodEntry& entry, const Self& self,
               const Arguments&... arguments) {
    if (Unlinked(entry)) [[unlikely]] {
        FailUnlinked(entry);
    }
    return CallEngine<R, ownership>(entry, Receiver(self), OwnerOf(self), caller, arguments...);
}
// A method without a result whose route the wrapper names, made at `caller`: as CallMethodAt,
// with the route decided where the wrapper is compiled.
template <Route route, typename Self, typename... Arguments>
inline __attribute__((always_inline)) void
CallWithoutResultAt(std::source_location caller, const MethodEntry& entry, const Self& self,
                    const Arguments&... arguments) {
    if (Unlinked(entry)) [[unlikely]] {
        FailUnlinked(entry);
    }
    CallWithoutResult<route, Arguments...>(entry, Receiver(self), OwnerOf(self), caller,
                                           arguments...);
}
// The same where no place is known: a buffered call then names none in a crash report.
template <typename R, Take ownership = Take::ByClass, typename Self, typename... Arguments>
R CallMethod(const MethodEntry& entry, const Self& self, const Arguments&... arguments) {
    return CallMethodAt<R, ownership>(std::source_location{}, entry, self, arguments...);
}

// A static method of an engine class: no object.
template <typename R, Take ownership = Take::ByClass, typename... Arguments>
R CallStaticAt(std::source_location caller, const MethodEntry& entry,
               const Arguments&... arguments) {
    if (Unlinked(entry)) [[unlikely]] {
        FailUnlinked(entry);
    }
    return CallEngine<R, ownership>(entry, nullptr, 0, caller, arguments...);
}
// A static method without a result whose route the wrapper names.
template <Route route, typename... Arguments>
inline __attribute__((always_inline)) void
CallStaticWithoutResultAt(std::source_location caller, const MethodEntry& entry,
                          const Arguments&... arguments) {
    if (Unlinked(entry)) [[unlikely]] {
        FailUnlinked(entry);
    }
    CallWithoutResult<route, Arguments...>(entry, nullptr, 0, caller, arguments...);
}
template <typename R, Take ownership = Take::ByClass, typename... Arguments>
R CallStatic(const MethodEntry& entry, const Arguments&... arguments) {
    return CallStaticAt<R, ownership>(std::source_location{}, entry, arguments...);
}

// The variants the arguments and results of a variadic call travel as (internal/convert/vararg.h).
using convert::DestroyVarargVariant;
using convert::VarargAny;
using convert::VarargInteger;
using convert::VarargReal;
using convert::VarargVariant;

// A variant call through the engine's method-bind call, made after the calls buffered before it:
// the result is the caller's, and the engine's call error comes back in `error` (type 0 when the
// call was made).
gdextension::Variant CallVariants(const MethodEntry& entry, gdextension::ObjectPtr object,
                                  std::span<const gdextension::Variant> arguments,
                                  gdextension::CallError& error);
// A call the engine refused, as the error a variadic wrapper returns: the method, the engine's
// call-error text and the argument the engine names ("Node.rpc: Call Invalid Arguments
// (argument 1)").
Error VariantCallError(const MethodEntry& entry, const gdextension::CallError& error);

template <typename T>
concept LentVariant = sizeof(T) == sizeof(gdextension::Variant) &&
                      (std::is_same_v<T, gdextension::Variant> || std::is_same_v<T, api::Variant>);

// One argument of a variadic call while the call lasts.
class VarargSlot {
public:
    template <typename T>
    explicit VarargSlot(const T& value) {
        if constexpr (LentVariant<T>) {
            std::memcpy(static_cast<void*>(&raw_), static_cast<const void*>(&value), sizeof raw_);
            owned_ = false;
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            raw_ = VarargVariant(std::string_view(value));
        } else if constexpr (std::is_same_v<T, bool>) {
            raw_ = VarargVariant(value);
        } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            raw_ = VarargVariant(static_cast<std::int64_t>(value));
        } else if constexpr (std::is_floating_point_v<T>) {
            raw_ = VarargVariant(static_cast<double>(value));
        } else if constexpr (EngineClass<T>) {
            raw_ = VarargVariant(Argument(value));
        } else {
            static_assert(!std::is_pointer_v<T>, "no engine variant for this pointer");
            raw_ = VarargVariant(value);
        }
    }
    VarargSlot(const VarargSlot&) = delete;
    VarargSlot& operator=(const VarargSlot&) = delete;
    ~VarargSlot() {
        if (owned_) {
            DestroyVarargVariant(raw_);
        }
    }
    const gdextension::Variant& raw() const noexcept { return raw_; }

private:
    gdextension::Variant raw_{};
    bool owned_ = true;
};

// The engine may refuse a variadic call for what the trailing values hold, which no C++ type
// checks: the refusal is the caller's to handle, as an error, and the values made for the call
// are destroyed either way.
template <typename R, typename... Arguments>
Result<R> CallWithVariants(const MethodEntry& entry, gdextension::ObjectPtr object,
                           const Arguments&... arguments) {
    const std::array<VarargSlot, sizeof...(Arguments)> slots{VarargSlot(arguments)...};
    std::array<gdextension::Variant, sizeof...(Arguments)> raws{};
    for (std::size_t index = 0; index < slots.size(); ++index) {
        raws[index] = slots[index].raw();
    }
    gdextension::CallError error{};
    gdextension::Variant result = CallVariants(entry, object, raws, error);
    if (error.type != gdextension::call_error::ok) [[unlikely]] {
        DestroyVarargVariant(result);
        return VariantCallError(entry, error);
    }
    if constexpr (LentVariant<R>) {
        R out;
        std::memcpy(static_cast<void*>(&out), static_cast<const void*>(&result), sizeof result);
        return out;
    } else {
        struct Release {
            gdextension::Variant& value;
            ~Release() { DestroyVarargVariant(value); }
        } release{result};
        if constexpr (std::is_void_v<R>) {
            return {};
        } else if constexpr (std::is_same_v<R, gd::Any>) {
            return VarargAny(result);
        } else if constexpr (std::is_same_v<R, bool>) {
            return VarargInteger(result) != 0;
        } else if constexpr (std::is_integral_v<R> || std::is_enum_v<R>) {
            return static_cast<R>(VarargInteger(result));
        } else {
            static_assert(std::is_floating_point_v<R>, "no variadic call gives this result type");
            return static_cast<R>(VarargReal(result));
        }
    }
}

// A method that takes any number of trailing values: the fixed arguments, then the trailing
// ones, each as one engine variant. A call the engine refuses gives its error; a receiver that
// leads to no object and an unlinked method are faults of the program and abort, as on every
// other call path.
template <typename R, typename... Arguments>
Result<R> CallVararg(const MethodEntry& entry, const EngineObject& self,
                     const Arguments&... arguments) {
    if (!Linked(entry)) {
        FailUnlinked(entry);
    }
    return CallWithVariants<R>(entry, Receiver(self), arguments...);
}

template <typename R, typename... Arguments>
Result<R> CallStaticVararg(const MethodEntry& entry, const Arguments&... arguments) {
    if (!Linked(entry)) {
        FailUnlinked(entry);
    }
    return CallWithVariants<R>(entry, nullptr, arguments...);
}

template <EngineClass T>
T Singleton(std::string_view class_name) {
    if (engine_hooks.singleton == nullptr) {
        std::string message("singleton ");
        message += class_name;
        message += " asked for before the engine is linked";
        Fail(message);
    }
    // Singletons live as long as the engine: an untracked reference with the engine's id.
    return T(gdreference::RawObject(engine_hooks.singleton(class_name)));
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
