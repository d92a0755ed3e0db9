// Value-handle tables: every engine value the library holds lives in a slot here, named by a
// handle that carries the slot's generation, and is released by the per-frame sweep unless used.
//
// Lifetimes. A value made in one frame survives the sweep at the end of that frame and is released
// by the next sweep that runs unless it was read, tested or replaced in between, or is pinned.
// A sweep runs only when something was allocated since the previous one began. A handle used
// after its value was released (or after its slot was reused) is refused: the call aborts with
// kInvalidReference rather than touching freed engine memory. Keep a value across frames by
// pinning it, or take it out with End and own it yourself.
//
// Locking. Allocation and release take the table's mutex for a few stores (the free list and page
// growth); every access to a slot's payload holds the slot's own lock (its revision word set to
// 1) for a few stores, so readers never see a torn value and the sweep never releases a slot that
// a reader has just taken.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace gd::pointers {

inline constexpr std::string_view kInvalidReference =
    "use of an invalid reference (please read src/internal/pointers/pointers.h)";
inline constexpr std::string_view kCannotPin =
    "cannot pin an invalid reference (please read src/internal/pointers/pointers.h)";

inline constexpr std::uint64_t kPageWords = 1200;

// Revision word bits.
inline constexpr std::uint64_t kLocked = 1;
inline constexpr std::uint64_t kClosed = std::uint64_t{1} << 61;
inline constexpr std::uint64_t kActive = std::uint64_t{1} << 62;
inline constexpr std::uint64_t kPinned = std::uint64_t{1} << 63;
inline constexpr std::uint64_t kGeneration = kClosed - 1;

// Destroys one raw engine value (its payload words). Called by the sweep on the sweeping thread
// and by ReleaseAll; never for an all-zero payload.
using Destroy = void (*)(const std::uint64_t* payload) noexcept;

// A value handle: slot index, revision at allocation, and a copy of the raw value. Tag makes the
// handle types of one payload size distinct.
template <typename Tag, std::size_t Words>
struct Handle {
    static_assert(Words >= 1 && Words <= 3, "tables serve one- to three-word values");
    static constexpr std::size_t kWords = Words;
    using Raw = std::array<std::uint64_t, Words>;

    std::uint64_t sentinal = 0;
    std::uint64_t revision = 0;
    Raw checksum{};

    friend bool operator==(const Handle&, const Handle&) = default;
};

// The 16-byte state kept by values backed by a handle.
struct Packed {
    std::uint64_t index = 0;
    std::uint64_t revision = 0;
    friend bool operator==(const Packed&, const Packed&) = default;
};
static_assert(sizeof(Packed) == 16);

namespace detail {

// The untyped operations, one table per payload size.
std::uint64_t Allocate(std::size_t words, const std::uint64_t* raw, Destroy destroy,
                       std::uint64_t& revision);
void Read(std::size_t words, std::uint64_t index, std::uint64_t revision, std::uint64_t* out);
void Write(std::size_t words, std::uint64_t index, std::uint64_t revision,
           const std::uint64_t* raw);
void PinSlot(std::size_t words, std::uint64_t index, std::uint64_t revision);
bool Stale(std::size_t words, std::uint64_t index, std::uint64_t revision);
bool Close(std::size_t words, std::uint64_t index, std::uint64_t revision, std::uint64_t* out);
[[noreturn]] void Invalid();

} // namespace detail

// A slot that owns raw: the sweep destroys it with destroy when it is no longer used.
template <typename H>
H New(const typename H::Raw& raw, Destroy destroy) {
    H handle;
    handle.sentinal = detail::Allocate(H::kWords, raw.data(), destroy, handle.revision);
    handle.checksum = raw;
    return handle;
}

// A slot that only tracks raw: the tables recycle the slot and never destroy the value.
template <typename H>
H Let(const typename H::Raw& raw) {
    return New<H>(raw, nullptr);
}

// A detached handle: carries raw without a slot.
template <typename H>
H Raw(const typename H::Raw& raw) {
    H handle;
    handle.checksum = raw;
    return handle;
}

// The slot's current value; marks it used. Aborts for a stale handle.
template <typename H>
typename H::Raw Get(const H& handle) {
    if (handle.revision == 0 && handle.sentinal == 0) {
        return handle.checksum;
    }
    typename H::Raw out{};
    detail::Read(H::kWords, handle.sentinal, handle.revision, out.data());
    return out;
}

// Replaces the slot's value and marks it used. Aborts for a stale handle. The caller is
// responsible for the value it replaces.
template <typename H>
void Set(const H& handle, const typename H::Raw& raw) {
    if (handle.revision == 0 && handle.sentinal == 0) {
        return;
    }
    detail::Write(H::kWords, handle.sentinal, handle.revision, raw.data());
}

// Keeps the slot's value until End. Returns the handle unchanged.
template <typename H>
H Pin(const H& handle) {
    if ((handle.revision == 0 && handle.sentinal == 0) || (handle.revision & kPinned) != 0) {
        return handle;
    }
    detail::PinSlot(H::kWords, handle.sentinal, handle.revision);
    return handle;
}

// True when the handle names no live slot (a detached handle counts as bad, the zero handle does
// not); otherwise marks the slot used.
template <typename H>
bool Bad(const H& handle) {
    if (handle.revision == 0) {
        return handle.sentinal != 0 || handle.checksum != typename H::Raw{};
    }
    return detail::Stale(H::kWords, handle.sentinal, handle.revision);
}

// Releases the slot and hands its current value to the caller, who owns it from then on.
// {zero, false} when the handle names no live slot (zero, detached, stale or already ended).
template <typename H>
std::pair<typename H::Raw, bool> End(const H& handle) {
    typename H::Raw out{};
    if (!detail::Close(H::kWords, handle.sentinal, handle.revision, out.data())) {
        return {typename H::Raw{}, false};
    }
    return {out, true};
}

// End when end is true (aborting when it fails), else Get.
template <typename H>
typename H::Raw Cut(const H& handle, bool end) {
    if (!end) {
        return Get(handle);
    }
    auto [raw, ok] = End(handle);
    if (!ok) {
        detail::Invalid();
    }
    return raw;
}

template <typename H>
Packed Pack(const H& handle) {
    return {handle.sentinal, handle.revision};
}

// Rebuilds a handle from its packed form, re-reading the value (and checking the generation).
template <typename H>
H Load(const Packed& packed) {
    H handle;
    if (packed.index == 0 && packed.revision == 0) {
        return handle;
    }
    handle.sentinal = packed.index;
    handle.revision = packed.revision;
    detail::Read(H::kWords, packed.index, packed.revision, handle.checksum.data());
    return handle;
}

// The per-frame sweep over all tables; skipped when nothing was allocated since the last one
// began. Call on the main thread.
void Cycle();

// Shutdown: releases every value still held, pinned ones included. Returns how many slots it
// closed.
std::size_t ReleaseAll();

// Number of slots currently holding a value, over all tables (diagnostics and tests).
std::size_t Live();

// Empties every table without destroying anything, as at load (tests only; no other thread may
// use the tables meanwhile).
void ResetForTesting();

} // namespace gd::pointers
