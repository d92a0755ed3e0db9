// Engine Arrays, Dictionaries and packed arrays held through value handles: made, copied, kept
// alive while library storage names them, and the few builtin calls the storages make on them.
#pragma once

#include "internal/base/abort.h"
#include "internal/gdextension/values.h"
#include "internal/pointers/pointers.h"
#include "variant/any.h"
#include "variant/type.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace gd::Array {

namespace gdx = gd::gdextension;

// One handle type per engine container type, so a handle of one kind never resolves as another.
template <gd::Type Kind>
struct EngineTag;
template <gd::Type Kind>
using EngineHandle =
    pointers::Handle<EngineTag<Kind>, (Kind == gd::Type::Array || Kind == gd::Type::Dictionary)
                                          ? std::size_t{1}
                                          : std::size_t{2}>;
using EngineArray = EngineHandle<gd::Type::Array>;
using EngineDictionary = EngineHandle<gd::Type::Dictionary>;

constexpr bool IsPackedType(gd::Type type) noexcept {
    return type >= gd::Type::PackedByteArray && type <= gd::Type::PackedVector4Array;
}

// The builtin methods the container storages call.
enum class Builtin : std::uint8_t {
    Size,
    Resize,
    IsReadOnly,
    MakeReadOnly,
    Has,
    Erase,
    Clear,
    Keys,
    Hash,
    Count,
};

namespace engine {

// Raw engine values by container type: one word for Array and Dictionary, two for packed arrays.
template <gd::Type Kind>
using Raw = typename EngineHandle<Kind>::Raw;

// The native value's address inside a handle's raw words, as builtin calls take their base.
template <typename R>
void* Base(R& raw) noexcept {
    return static_cast<void*>(raw.data());
}

// Constructor 0 (empty) and 1 (copy, sharing for Arrays and Dictionaries as the engine does) of a
// builtin type into `out`; aborts when the engine gives no constructor.
void Construct(gd::Type type, void* out);
void CopyConstruct(gd::Type type, void* out, const void* from);
void Destroy(gd::Type type, void* native) noexcept;

// Builtin calls, after flushing the main thread's buffered calls.
std::int64_t Size(gd::Type type, void* base);
// The engine's error code; 0 is success.
std::int64_t Resize(gd::Type type, void* base, std::int64_t size);
bool IsReadOnly(gd::Type type, void* base);
void MakeReadOnly(gd::Type type, void* base);
// Dictionary methods with a key variant (24 bytes at `key`).
bool Has(void* base, const void* key);
bool Erase(void* base, const void* key);
void Clear(void* base);
// A new engine Array of the keys, owned by the caller.
gdx::Array Keys(void* base);
std::int64_t Hash(void* base);

// The destroy function the value-handle tables call for a container of `Kind`.
template <gd::Type Kind>
void DestroyPayload(const std::uint64_t* payload) noexcept {
    Raw<Kind> copy{};
    for (std::size_t i = 0; i < copy.size(); ++i) {
        copy[i] = payload[i];
    }
    Destroy(Kind, copy.data());
}

} // namespace engine

// Keeps one engine container alive for as long as any library storage naming it lives: the slot
// is pinned, so no frame sweep releases it, and the last owner ends the slot and destroys the
// value. Once the tables were released at shutdown the slot is stale and nothing is destroyed.
template <gd::Type Kind>
class EngineOwner {
public:
    using Handle = EngineHandle<Kind>;

    // Takes `raw` over (the caller owns it and hands it here).
    static std::shared_ptr<const EngineOwner> Own(const typename Handle::Raw& raw) {
        Handle handle = pointers::New<Handle>(raw, &engine::DestroyPayload<Kind>);
        pointers::Pin(handle);
        return std::make_shared<const EngineOwner>(Key{}, handle);
    }
    // A new owner of an engine copy of `raw`, which stays the caller's.
    static std::shared_ptr<const EngineOwner> Copy(const void* raw) {
        typename Handle::Raw copy{};
        engine::CopyConstruct(Kind, copy.data(), raw);
        return Own(copy);
    }
    // A new, empty container.
    static std::shared_ptr<const EngineOwner> Empty() {
        typename Handle::Raw raw{};
        engine::Construct(Kind, raw.data());
        return Own(raw);
    }

    struct Key {
        explicit Key() = default;
    };
    EngineOwner(Key, Handle handle) noexcept : handle_(handle) {}
    EngineOwner(const EngineOwner&) = delete;
    EngineOwner& operator=(const EngineOwner&) = delete;
    ~EngineOwner() {
        auto [raw, live] = pointers::End(handle_);
        if (live) {
            engine::Destroy(Kind, raw.data());
        }
    }

    const Handle& handle() const noexcept { return handle_; }
    gd::State state() const noexcept { return {handle_.sentinal, handle_.revision}; }

private:
    Handle handle_;
};

// The handle a state word names, with its raw value read again from the slot (which marks it
// used); a released or reused slot aborts with the invalid-reference message.
template <gd::Type Kind>
EngineHandle<Kind> Resolve(const gd::State& state) {
    if (state[0] == 0 && state[1] == 0) {
        Fail("engine container storage without an engine value");
    }
    return pointers::Load<EngineHandle<Kind>>(pointers::Packed{state[0], state[1]});
}

// What the hand-over functions give: the engine container's handle, valid while `keep` is held.
template <gd::Type Kind>
struct Held {
    EngineHandle<Kind> handle;
    std::shared_ptr<const void> keep;

    // The raw value, read from the slot (aborts when it was released meanwhile).
    typename EngineHandle<Kind>::Raw Raw() const { return pointers::Get(handle); }
};

} // namespace gd::Array
