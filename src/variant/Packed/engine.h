// Engine packed-array storage: packed arrays of numbers, vectors and colours (PackedProxy) and of
// text (PackedStringsProxy) whose elements live in an engine packed array, and their hand-over.
#pragma once

#include "variant/Array/engine.h"
#include "variant/Packed/Packed.h"
#include "variant/Packed/strings.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace gd::Packed {

namespace gdx = gd::gdextension;
using gd::Array::Handed;
using gd::Array::Held;
using gd::Array::State;

// The engine packed type that holds elements of T.
template <Element T>
inline constexpr gd::Type kPackedType = gd::detail::kPackedType<T>;

namespace engine {

// The element storage of an engine packed array of `type`: read-only for reads, so the engine
// never copies a shared buffer just to be read, and writable for writes.
const void* ConstElements(gd::Type type, const gdx::PackedArray& array);
void* WritableElements(gd::Type type, gdx::PackedArray& array);
// The packed array's size.
std::int64_t Size(gd::Type type, gdx::PackedArray array);
[[noreturn]] void FailNotUntyped();
[[noreturn]] void FailResize(gd::Type type, std::int64_t status);

inline gdx::PackedArray RawOf(const std::array<std::uint64_t, 2>& words) noexcept {
    gdx::PackedArray raw;
    raw.raw[0] = words[0];
    raw.raw[1] = words[1];
    return raw;
}

// A write or resize may leave the engine with a new raw value (a buffer of its own instead of a
// shared one); it goes back into the handle's slot so the next operation finds it.
template <gd::Type Kind>
void StoreBack(const gd::Array::EngineHandle<Kind>& handle, const gdx::PackedArray& before,
               const gdx::PackedArray& after) {
    if (before.raw[0] != after.raw[0] || before.raw[1] != after.raw[1]) {
        pointers::Set(handle, {after.raw[0], after.raw[1]});
    }
}

// Resizes, refusing a negative length; a refusal by the engine aborts with its error code.
template <gd::Type Kind>
void Resize(const gd::Array::EngineHandle<Kind>& handle, std::int64_t size) {
    if (size < 0) {
        Fail("negative array length");
    }
    const gdx::PackedArray before = RawOf(handle.checksum);
    gdx::PackedArray raw = before;
    const std::int64_t status = gd::Array::engine::Resize(Kind, &raw, size);
    StoreBack(handle, before, raw);
    if (status != 0) {
        FailResize(Kind, status);
    }
}

} // namespace engine

template <gd::Type Kind>
using PackedOwner = gd::Array::EngineOwner<Kind>;

// The read-only mark a packed array keeps on the library side (engine packed arrays have none),
// shared by every copy of the array value.
class ReadOnlyMark {
public:
    bool IsSet() const noexcept { return set_.load(std::memory_order_acquire); }
    void Set() noexcept { set_.store(true, std::memory_order_release); }
    void RefuseWrites() const {
        if (IsSet()) {
            gd::Array::FailReadOnly();
        }
    }

private:
    std::atomic<bool> set_{false};
};

// Storage of T in an engine packed array of the matching kind; elements move in one copy each,
// and whole ranges in one copy (CopyOut). Indexes are checked against the size first.
template <Element T>
class PackedProxy final : public gd::Array::Proxy<T> {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) == ElementSize<T>,
                  "packed elements are copied as the engine lays them out");

public:
    static constexpr gd::Type kType = kPackedType<T>;
    using OwnerType = PackedOwner<kType>;
    using Handle = gd::Array::EngineHandle<kType>;

    explicit PackedProxy(std::shared_ptr<const OwnerType> owner) : owner_(std::move(owner)) {}

    gd::Array::Contains<gd::Any> Any(const State&) const override { engine::FailNotUntyped(); }
    T Index(const State& state, std::int64_t index) const override {
        const gdx::PackedArray raw = engine::RawOf(Resolve(state).checksum);
        gd::Array::CheckIndex(index, engine::Size(kType, raw));
        T value;
        std::memcpy(&value, static_cast<const T*>(engine::ConstElements(kType, raw)) + index,
                    sizeof(T));
        return value;
    }
    bool IsReadOnly(const State&) const override { return mark_.IsSet(); }
    std::int64_t Len(const State& state) const override {
        return engine::Size(kType, engine::RawOf(Resolve(state).checksum));
    }
    void MakeReadOnly(const State&) override { mark_.Set(); }
    void Resize(const State& state, std::int64_t size) override {
        const Handle handle = Resolve(state);
        mark_.RefuseWrites();
        engine::Resize(handle, size);
    }
    void SetIndex(const State& state, std::int64_t index, const T& value) override {
        const Handle handle = Resolve(state);
        mark_.RefuseWrites();
        const gdx::PackedArray before = engine::RawOf(handle.checksum);
        gdx::PackedArray raw = before;
        gd::Array::CheckIndex(index, engine::Size(kType, raw));
        std::memcpy(static_cast<T*>(engine::WritableElements(kType, raw)) + index, &value,
                    sizeof(T));
        engine::StoreBack(handle, before, raw);
    }

    // Writes the elements from `from` in one block, as SetIndex writes one: writes refused on a
    // read-only array, the bounds checked against the engine's size first.
    bool CopyIn(const State& state, std::int64_t from, std::span<const T> in) override {
        const Handle handle = Resolve(state);
        mark_.RefuseWrites();
        const gdx::PackedArray before = engine::RawOf(handle.checksum);
        gdx::PackedArray raw = before;
        const std::int64_t size = engine::Size(kType, raw);
        const auto count = static_cast<std::int64_t>(in.size());
        if (from < 0 || from > size || count > size - from) {
            gd::Array::FailIndex();
        }
        if (count == 0) {
            return true;
        }
        std::memcpy(static_cast<T*>(engine::WritableElements(kType, raw)) + from, in.data(),
                    in.size() * sizeof(T));
        engine::StoreBack(handle, before, raw);
        return true;
    }

    // Copies out.size() elements from `from` in one block: the size is asked first, an empty
    // range touches nothing, and the read goes through the engine's read-only access.
    bool CopyOut(const State& state, std::int64_t from, std::span<T> out) const override {
        const gdx::PackedArray raw = engine::RawOf(Resolve(state).checksum);
        const std::int64_t size = engine::Size(kType, raw);
        const auto count = static_cast<std::int64_t>(out.size());
        if (from < 0 || from > size || count > size - from) {
            gd::Array::FailIndex();
        }
        if (count == 0) {
            return true;
        }
        const auto* elements = static_cast<const T*>(engine::ConstElements(kType, raw));
        std::memcpy(out.data(), elements + from, out.size() * sizeof(T));
        return true;
    }

private:
    static Handle Resolve(const State& state) { return gd::Array::Resolve<kType>(state); }

    std::shared_ptr<const OwnerType> owner_;
    ReadOnlyMark mark_;
};

// Storage of texts in an engine PackedStringArray. A read gives text over a new engine String
// (a copy of the element); a write stores an engine copy of the text, made on any thread.
class PackedStringsProxy final : public gd::Array::Proxy<String::Unicode> {
public:
    static constexpr gd::Type kType = gd::Type::PackedStringArray;
    using OwnerType = PackedOwner<kType>;

    explicit PackedStringsProxy(std::shared_ptr<const OwnerType> owner)
        : owner_(std::move(owner)) {}

    gd::Array::Contains<gd::Any> Any(const State&) const override { engine::FailNotUntyped(); }
    String::Unicode Index(const State& state, std::int64_t index) const override;
    bool IsReadOnly(const State&) const override { return mark_.IsSet(); }
    std::int64_t Len(const State& state) const override;
    void MakeReadOnly(const State&) override { mark_.Set(); }
    void Resize(const State& state, std::int64_t size) override;
    void SetIndex(const State& state, std::int64_t index, const String::Unicode& value) override;

private:
    std::shared_ptr<const OwnerType> owner_;
    ReadOnlyMark mark_;
};

// Fresh, empty engine packed arrays as storage.
template <Element T>
Handed<PackedProxy<T>> NewPackedProxy() {
    auto owner = PackedOwner<kPackedType<T>>::Empty();
    const State state = owner->state();
    return {std::make_shared<PackedProxy<T>>(std::move(owner)), state};
}
Handed<PackedStringsProxy> NewPackedStringProxy();

// The engine packed array that holds the array's elements from now on: its own when it already
// lives in one, else a new one filled from it (see gd::Array::As). Valid while `keep` is held.
template <Element T>
Held<kPackedType<T>> InternalPacked(const Array<T>& array) {
    Handed<PackedProxy<T>> handed =
        gd::Array::As<PackedProxy<T>>(array.AsContains(), [] { return NewPackedProxy<T>(); });
    return {gd::Array::Resolve<kPackedType<T>>(handed.state), std::move(handed.storage)};
}
inline Held<gd::Type::PackedByteArray> InternalPacked(const Bytes& bytes) {
    return InternalPacked(bytes.AsArray());
}
Held<gd::Type::PackedStringArray> InternalPackedStrings(const Strings& strings);

// Packed arrays over an engine value the engine handed in: a copy of it the array owns.
template <Element T>
Array<T> PackedFromEngine(const gdx::PackedArray& raw) {
    auto owner = PackedOwner<kPackedType<T>>::Copy(&raw);
    const State state = owner->state();
    return Array<T>(
        gd::Array::Through<T>(std::make_shared<PackedProxy<T>>(std::move(owner)), state));
}
inline Bytes BytesFromEngine(const gdx::PackedArray& raw) {
    return Bytes(PackedFromEngine<std::uint8_t>(raw));
}
Strings StringsFromEngine(const gdx::PackedArray& raw);

// New packed arrays in fresh engine storage holding `elements`, in order, written in one block.
template <Element T>
Array<T> NewEnginePacked(std::span<const T> elements) {
    Handed<PackedProxy<T>> handed = NewPackedProxy<T>();
    handed.storage->Resize(handed.state, static_cast<std::int64_t>(elements.size()));
    handed.storage->CopyIn(handed.state, 0, elements);
    return Array<T>(gd::Array::Through<T>(handed.storage, handed.state));
}
Strings NewEngineStrings(std::span<const std::string_view> texts);

} // namespace gd::Packed
