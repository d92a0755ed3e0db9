// The main thread's ring of deferred engine calls without results, run together at each flush.
#pragma once

#include "internal/gdextension/shape.h"
#include "internal/gdextension/types.h"
#include "internal/threadsafe/threadcheck.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <source_location>

namespace gd::ring {

inline constexpr std::uint32_t kEntries = 256;
inline constexpr std::size_t kArgumentBytes = 256;

// One buffered call; the layout is shared with the adapter that runs it.
struct Entry {
    void* Object = nullptr;       // the engine object the method is called on
    const void* Method = nullptr; // the engine method bind
    gdextension::Shape Shape = 0;
    std::uint8_t Args[kArgumentBytes] = {}; // the packed argument record
    std::uint8_t Result[64] = {};           // result location handed to the engine, never read
    std::uint16_t Refs[16] = {};            // reserved
    std::uint64_t Owner = 0;                // the object's instance id, 0 when not known
    // Where game code issued the call: function, file and line, known without symbol tables.
    std::source_location PC;
};
// The position is one word (a pointer to the compiler's constant record of the place).
static_assert(sizeof(std::source_location) == sizeof(std::uintptr_t));
static_assert(sizeof(Entry) == 392);
static_assert(offsetof(Entry, Args) == 24 && offsetof(Entry, Result) == 280 &&
              offsetof(Entry, Refs) == 344 && offsetof(Entry, Owner) == 376 &&
              offsetof(Entry, PC) == 384);

// The engine's pointer-call entry, through which every buffered call is made.
using Ptrcall = gdextension::ObjectMethodPtrcall;

// The slot that the running flush is executing, or -1.
extern std::int32_t CrashIndex;

struct Ring;

namespace detail {
// Flushes in progress on the main thread; while one runs, buffering takes the careful path.
inline int activeFlushes = 0;
extern Ring mainRing;
// 256 past the main ring's oldest entry that may not be written yet: the oldest pending one, or
// during a flush the oldest one still running. The wrappers' step buffers while `head` is short
// of it, which one comparison tells; only the ring's own buffering and flushing move it, so
// nothing else may move the main ring's counters.
inline std::uint32_t mainLimit = kEntries;

// A ring's counters are written on the main thread only, but any thread may read them to learn
// that it has nothing to flush: the writes, and the reads that may run elsewhere, are relaxed
// atomic accesses (plain moves on the processors this runs on), so such a read is never a race.
inline void StoreCount(std::uint32_t& count, std::uint32_t value) noexcept {
    std::atomic_ref<std::uint32_t>(count).store(value, std::memory_order_relaxed);
}
inline std::uint32_t LoadCount(const std::uint32_t& count) noexcept {
    return std::atomic_ref<const std::uint32_t>(count).load(std::memory_order_relaxed);
}
} // namespace detail

namespace detail {
// Copies `size` bytes, sizeof(Word) <= size <= 2 * sizeof(Word), as a first and a last word that
// overlap where the size is not twice the word.
template <typename Word>
inline void CopyEnds(std::uint8_t* into, const std::uint8_t* from, std::size_t size) noexcept {
    Word first;
    Word last;
    std::memcpy(&first, from, sizeof(Word));
    std::memcpy(&last, from + size - sizeof(Word), sizeof(Word));
    std::memcpy(into, &first, sizeof(Word));
    std::memcpy(into + size - sizeof(Word), &last, sizeof(Word));
}

// Copies exactly `size` bytes of an argument record: up to 16 with two overlapping moves of a
// word or less, so the common small records take no call; larger ones through memcpy.
inline void CopyArguments(std::uint8_t* into, const void* from, std::size_t size) noexcept {
    const auto* bytes = static_cast<const std::uint8_t*>(from);
    if (size >= 8 && size <= 16) {
        CopyEnds<std::uint64_t>(into, bytes, size);
    } else if (size >= 4 && size < 8) {
        CopyEnds<std::uint32_t>(into, bytes, size);
    } else {
        std::memcpy(into, bytes, size);
    }
}
} // namespace detail

struct Ring {
    std::uint32_t head = 0; // entries ever buffered
    std::uint32_t tail = 0; // entries ever handed to a flush
    Entry Entries[kEntries];

    bool Empty() const noexcept { return head == tail; }
    std::uint32_t Pending() const noexcept { return head - tail; }

    // Appends one call; the argument record is copied, so the caller may reuse it at once. Flushes
    // first when the ring is full. Aborts when the record is larger than 256 bytes.
    void Buffer(void* object, const void* method, gdextension::Shape shape, const void* args,
                std::source_location pc) {
        Buffer(object, method, shape, args, gdextension::SizeArguments(shape), pc);
    }
    // The same with the record's size (SizeArguments of the shape) already known.
    void Buffer(void* object, const void* method, gdextension::Shape shape, const void* args,
                std::size_t size, std::source_location pc, std::uint64_t owner = 0) {
        if (head - tail >= kEntries || detail::activeFlushes != 0 || size > kArgumentBytes) {
            BufferCarefully(object, method, shape, args, pc, owner);
            return;
        }
        Entry& entry = Entries[head % kEntries];
        entry.Object = object;
        entry.Method = method;
        entry.Shape = shape;
        if (size > 0 && args != nullptr) {
            detail::CopyArguments(entry.Args, args, size);
        }
        entry.PC = pc;
        entry.Owner = owner;
        detail::StoreCount(head, head + 1);
    }

    // Runs every pending call, oldest first, including calls buffered while it runs.
    void Flush();

    // The flush at the library's exit, when the engine may already have deleted objects that
    // pending calls name: an entry whose instance id no longer gives its object is dropped
    // (`lookup` is the engine's object-by-id look-up); entries without an id run as Flush runs
    // them.
    void FlushLive(void* (*lookup)(std::uint64_t id));

private:
    void BufferCarefully(void* object, const void* method, gdextension::Shape shape,
                         const void* args, std::source_location pc, std::uint64_t owner);
    void Run(void* (*lookup)(std::uint64_t id));
};
static_assert(sizeof(Ring) == 100360 && offsetof(Ring, Entries) == 8);

namespace detail {
extern Ptrcall ptrcall;
// Flushes the main ring; the caller is on the main thread.
void FlushMain();
} // namespace detail

// The one ring of the engine's main thread.
inline Ring& Main() noexcept {
    return detail::mainRing;
}

// The engine entry that buffered calls go to; until one is set a flush runs nothing and drops
// nothing (the entries stay pending).
void SetPtrcall(Ptrcall ptrcall) noexcept;
inline Ptrcall CurrentPtrcall() noexcept {
    return detail::ptrcall;
}

// The wrappers' buffering step, made on the main thread only for a record that fits an entry:
// reserves the next entry for a call and fills all but its arguments, which the caller then
// writes straight into Args (no copy of a record built elsewhere); null when the call must take
// BufferFromWrapper instead (a full ring, or a next slot that a running flush still needs). `pc` is
// the wrapper caller's position.
inline Entry* ReserveFromWrapper(void* object, const void* method, gdextension::Shape shape,
                                 std::source_location pc, std::uint64_t owner) noexcept {
    Ring& ring = detail::mainRing;
    const std::uint32_t head = ring.head;
    // A full ring, and one whose next slot a running flush still needs, both end at the limit.
    if (head == detail::mainLimit) [[unlikely]] {
        return nullptr;
    }
    Entry& entry = ring.Entries[head % kEntries];
    entry.Object = object;
    entry.Method = method;
    entry.Shape = shape;
    entry.PC = pc;
    entry.Owner = owner;
    detail::StoreCount(ring.head, head + 1);
    return &entry;
}

// The wrappers' careful buffering step, made on the main thread only: appends a call whose record
// size the caller knows, from a record padded to a whole number of 8-byte words. `pc` is the
// position of the wrapper's caller.
void BufferFromWrapper(void* object, const void* method, gdextension::Shape shape,
                       const void* record, std::size_t size, std::uint64_t owner,
                       std::source_location pc);

// Runs the entries of counts first..end (exclusive, 32-bit wrap; the entry of count c is in slot
// c mod 256) through the engine entry, storing the running slot in *crashIndex and -1 after.
void RunEntries(Entry* entries, std::uint32_t first, std::uint32_t end, std::int32_t* crashIndex);

// Makes one call at once through the engine entry: the argument-pointer array is built from the
// shape and the packed record. Aborts for an invalid shape.
void CallNow(const void* method, void* object, gdextension::Shape shape, const void* record,
             void* result);

// For the engine's crash notification: when a flush was running, names the entry and the code
// that issued it ("crash in ring buffer flush at entry N: function (file:line)"), then writes the
// current stack, to standard error.
void WriteCrashReport();

// The calling thread's stack, one frame a line, to standard error: for crash and escaped-abort
// reports.
void WriteStack();

// Flushes the main ring when it holds calls and the caller is on the main thread: the step before
// a call whose result (or whose view of engine state) must not overtake buffered calls. The
// counters are asked first, so a call with nothing buffered before it (any call off the main
// thread among them) takes one comparison; another thread may see them move, but only the main
// thread ever flushes, so what it sees never leads it to act.
inline void FlushBeforeCall() {
    const Ring& ring = detail::mainRing;
    if (detail::LoadCount(ring.head) != detail::LoadCount(ring.tail) &&
        threadsafe::IsMainThread()) {
        detail::FlushMain();
    }
}

} // namespace gd::ring
