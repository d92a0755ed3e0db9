// The deferred-call ring. A flush hands entries out one at a time, so calls buffered by engine
// callbacks during a flush run after the rest of the batch, exactly once, and never overwrite
// an entry that is still running.
#include "internal/ring/ring.h"

#include "internal/base/abort.h"
#include "internal/ring/call.h"
#include "internal/threadsafe/threadcheck.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <execinfo.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdio>
#include <string>
#include <unordered_map>

namespace gd::ring {

std::int32_t CrashIndex = -1;

namespace detail {
Ring mainRing;
Ptrcall ptrcall = nullptr;
} // namespace detail

namespace {

using detail::mainRing;
using detail::ptrcall;

// Flush state: flushes nest when a running call calls back into the library.
struct FlushState {
    int depth = 0;
    // While a flush runs, 256 past the count of the entry the outermost flush is running; for
    // the main ring this is detail::mainLimit, which the wrappers read.
    std::uint32_t* limit = nullptr;
    std::uint32_t ownLimit = 0;
};

FlushState mainState{0, &detail::mainLimit};

// The ring layout is fixed, so the flush state lives beside it; rings other than Main (tests,
// tools) keep theirs in a side table.
FlushState& StateOf(const Ring& ring) {
    if (&ring == &mainRing) {
        return mainState;
    }
    static std::unordered_map<const Ring*, FlushState> others;
    FlushState& state = others[&ring];
    if (state.limit == nullptr) {
        state.limit = &state.ownLimit;
    }
    return state;
}

// Slots that may not be written: pending entries and, during a flush, the ones still running.
std::uint32_t Occupied(const Ring& ring) {
    const FlushState& state = StateOf(ring);
    return ring.head - (state.depth > 0 ? *state.limit - kEntries : ring.tail);
}

// The main ring's limit once its oldest occupied entry is the oldest pending one.
void SettleLimit(const Ring& ring) noexcept {
    if (&ring == &mainRing) {
        detail::mainLimit = ring.tail + kEntries;
    }
}

void FillEntry(Entry& entry, void* object, const void* method, gdextension::Shape shape,
               const void* args, std::source_location pc, std::uint64_t owner) {
    entry.Object = object;
    entry.Method = method;
    entry.Shape = shape;
    const std::size_t size = gdextension::SizeArguments(shape);
    if (size > 0 && args != nullptr) {
        if (size > kArgumentBytes) {
            Fail("deferred call arguments take " + std::to_string(size) +
                 " bytes, more than the 256 a ring entry holds");
        }
        std::memcpy(entry.Args, args, size);
    }
    entry.PC = pc;
    entry.Owner = owner;
}

// The argument layout of a shape: element 0 counts the arguments, the next ones are their offsets
// in the packed record. Aborts for an invalid shape.
std::array<std::uint16_t, 16> LayoutOf(gdextension::Shape shape) {
    std::array<std::uint16_t, 16> layout{};
    std::size_t offset = 0;
    for (int position = 1; position < gdextension::shape_positions; ++position) {
        const unsigned code = gdextension::ShapeCodeAt(shape, position);
        if (code == 0) {
            break;
        }
        if (!gdextension::IsValidCode(code)) {
            Fail("Shape.Alignment: invalid shape");
        }
        offset = gdextension::AlignUp(offset, gdextension::size_codes[code].alignment);
        layout[++layout[0]] = static_cast<std::uint16_t>(offset);
        offset += gdextension::size_codes[code].size;
    }
    return layout;
}

// The layouts of the shapes the main ring has flushed, by a hash of the shape: a program calls
// few shapes, so a flush finds each call's argument offsets here instead of decoding its shape
// again. Only the main thread's flushes use it.
struct KnownLayout {
    gdextension::Shape shape = 0;
    bool known = false;
    std::array<std::uint16_t, 16> layout{};
};
std::array<KnownLayout, 64> knownLayouts;

__attribute__((noinline)) void Learn(KnownLayout& slot, gdextension::Shape shape) {
    slot.layout = LayoutOf(shape);
    slot.shape = shape;
    slot.known = true;
}

inline const std::array<std::uint16_t, 16>& LayoutFor(gdextension::Shape shape) {
    KnownLayout& slot = knownLayouts[(shape * 0x9E3779B97F4A7C15ULL) >> 58];
    if (!slot.known || slot.shape != shape) [[unlikely]] {
        Learn(slot, shape);
    }
    return slot.layout;
}

inline void RunEntry(Entry& entry, const std::array<std::uint16_t, 16>& layout) {
    const void* pointers[gdextension::shape_positions - 1];
    const unsigned count = layout[0];
    for (unsigned index = 0; index < count; ++index) {
        pointers[index] = entry.Args + layout[1 + index];
    }
    if (ptrcall) {
        ptrcall(entry.Method, entry.Object, pointers, entry.Result);
    }
}

} // namespace

void SetPtrcall(Ptrcall next) noexcept {
    ptrcall = next;
}

void CallNow(const void* method, void* object, gdextension::Shape shape, const void* record,
             void* result) {
    const void* pointers[gdextension::shape_positions - 1];
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    std::size_t offset = 0;
    int count = 0;
    for (int position = 1; position < gdextension::shape_positions; ++position) {
        const unsigned code = gdextension::ShapeCodeAt(shape, position);
        if (code == 0) {
            break;
        }
        if (!gdextension::IsValidCode(code)) {
            Fail("Shape.Alignment: invalid shape");
        }
        offset = gdextension::AlignUp(offset, gdextension::size_codes[code].alignment);
        pointers[count++] = bytes ? bytes + offset : nullptr;
        offset += gdextension::size_codes[code].size;
    }
    if (ptrcall) {
        ptrcall(method, object, pointers, result);
    }
}

void RunEntries(Entry* entries, std::uint32_t first, std::uint32_t end, std::int32_t* crashIndex) {
    for (std::uint32_t count = first; count != end; ++count) {
        *crashIndex = static_cast<std::int32_t>(count % kEntries);
        Entry& entry = entries[count % kEntries];
        RunEntry(entry, LayoutFor(entry.Shape));
    }
    *crashIndex = -1;
}

void Ring::BufferCarefully(void* object, const void* method, gdextension::Shape shape,
                           const void* args, std::source_location pc, std::uint64_t owner) {
    if (args != nullptr && gdextension::SizeArguments(shape) > kArgumentBytes) {
        Fail("deferred call arguments take " + std::to_string(gdextension::SizeArguments(shape)) +
             " bytes, more than the 256 a ring entry holds");
    }
    if (Occupied(*this) >= kEntries) {
        Flush();
    }
    if (Occupied(*this) >= kEntries) {
        // Every slot is held by a call still running further up the stack: run this one now,
        // after everything buffered before it, rather than overwrite a running entry.
        Entry single;
        FillEntry(single, object, method, shape, args, pc, owner);
        RunEntry(single, LayoutOf(shape));
        return;
    }
    FillEntry(Entries[head % kEntries], object, method, shape, args, pc, owner);
    detail::StoreCount(head, head + 1);
}

void Ring::Flush() {
    Run(nullptr);
}

void Ring::FlushLive(void* (*lookup)(std::uint64_t id)) {
    Run(lookup);
}

namespace {

// Runs entries while the next one has `shape`, whose layout names `Count` arguments (any count
// above four takes the loop). The entries are handed out one at a time, so a flush nested in one
// of the calls runs the rest, in order, and this loop then finds nothing left. `limit` is where
// the outermost flush keeps 256 past the count of the entry it runs; `Main` is the outermost
// flush of the main ring, whose ring and limit are at fixed addresses. `Live` is the exit flush,
// which first asks whether the entry's object still exists; the every-frame flush does not pay
// for that. `call` is the engine entry the flush began with.
// Kept out of line: each instance then has the registers to itself, and the loop keeps what it
// reads on every entry in them.
template <bool Live, bool Main, unsigned Count>
__attribute__((noinline)) void RunShape(Ring& given, std::uint32_t* givenLimit,
                                        gdextension::Shape shape,
                                        const std::array<std::uint16_t, 16>& layout,
                                        void* (*lookup)(std::uint64_t id), const Ptrcall call) {
    Ring& ring = Main ? mainRing : given;
    std::uint32_t* const limit = Main ? &detail::mainLimit : givenLimit;
    // Each argument's place from the start of its entry, held apart from the table so that the
    // calls cannot be taken to change them.
    constexpr unsigned kHeld = Count <= 4 ? Count : gdextension::shape_positions - 1;
    std::size_t offsets[kHeld > 0 ? kHeld : 1] = {};
    const unsigned arguments = Count <= 4 ? Count : layout[0];
    for (unsigned index = 0; index < arguments; ++index) {
        offsets[index] = offsetof(Entry, Args) + layout[1 + index];
    }
    const void* pointers[gdextension::shape_positions - 1];
    std::uint32_t count = ring.tail;
    Entry* entry = ring.Entries + count % kEntries;
    for (;;) {
        detail::StoreCount(ring.tail, count + 1);
        *limit = count + kEntries;
        CrashIndex = static_cast<std::int32_t>(count % kEntries);
        // Its object gone, the call has nothing left to act on.
        if (!Live || entry->Owner == 0 || lookup(entry->Owner) == entry->Object) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry);
            if constexpr (Count <= 4) {
                for (unsigned index = 0; index < Count; ++index) {
                    pointers[index] = bytes + offsets[index];
                }
            } else {
                for (unsigned index = 0; index < arguments; ++index) {
                    pointers[index] = bytes + offsets[index];
                }
            }
            call(entry->Method, entry->Object, pointers, entry->Result);
        }
        count = ring.tail;
        if (count == ring.head) {
            return;
        }
        entry = ring.Entries + count % kEntries;
        if (entry->Shape != shape) {
            return;
        }
    }
}

template <bool Live, bool Main>
void RunShapeOf(Ring& ring, std::uint32_t* limit, gdextension::Shape shape,
                const std::array<std::uint16_t, 16>& layout, void* (*lookup)(std::uint64_t id),
                const Ptrcall call) {
    switch (layout[0]) {
    case 0:
        return RunShape<Live, Main, 0>(ring, limit, shape, layout, lookup, call);
    case 1:
        return RunShape<Live, Main, 1>(ring, limit, shape, layout, lookup, call);
    case 2:
        return RunShape<Live, Main, 2>(ring, limit, shape, layout, lookup, call);
    case 3:
        return RunShape<Live, Main, 3>(ring, limit, shape, layout, lookup, call);
    case 4:
        return RunShape<Live, Main, 4>(ring, limit, shape, layout, lookup, call);
    default:
        return RunShape<Live, Main, 5>(ring, limit, shape, layout, lookup, call);
    }
}

template <bool Live>
void RunPending(Ring& ring, std::uint32_t* limit, bool main, void* (*lookup)(std::uint64_t id),
                const Ptrcall call) {
    while (ring.tail != ring.head) {
        // A run of calls shares a shape: its layout is found once per run, and copied, since a
        // flush nested in one of the calls may learn another shape into the same table slot.
        const gdextension::Shape shape = ring.Entries[ring.tail % kEntries].Shape;
        std::array<std::uint16_t, 16> layout{};
        try {
            layout = main ? LayoutFor(shape) : LayoutOf(shape);
        } catch (...) {
            // An entry of a shape that cannot run is dropped, not tried again.
            detail::StoreCount(ring.tail, ring.tail + 1);
            throw;
        }
        if (main && limit == &detail::mainLimit) {
            RunShapeOf<Live, true>(ring, limit, shape, layout, lookup, call);
        } else {
            RunShapeOf<Live, false>(ring, limit, shape, layout, lookup, call);
        }
    }
}

} // namespace

void Ring::Run(void* (*lookup)(std::uint64_t id)) {
    const Ptrcall call = ptrcall;
    if (head == tail || call == nullptr) {
        return;
    }
    FlushState& state = StateOf(*this);
    const bool outermost = state.depth == 0;
    // Also when an entry aborts the flush: the depth and the running slot of an enclosing flush
    // (or -1) come back, and after the outermost the limit follows the pending entries again.
    struct Depth {
        const Ring& ring;
        FlushState& state;
        const std::int32_t saved = CrashIndex;
        Depth(const Ring& r, FlushState& s) : ring(r), state(s) {
            ++state.depth;
            ++detail::activeFlushes;
        }
        ~Depth() {
            CrashIndex = saved;
            --detail::activeFlushes;
            if (--state.depth == 0) {
                SettleLimit(ring);
            }
        }
    } depth(*this, state);
    const bool main = this == &mainRing;
    // Only the outermost flush tells the buffering side which entries are still running.
    std::uint32_t nested = 0;
    std::uint32_t* limit = outermost ? state.limit : &nested;
    if (lookup != nullptr) {
        RunPending<true>(*this, limit, main, lookup, call);
    } else {
        RunPending<false>(*this, limit, main, nullptr, call);
    }
}

void detail::FlushMain() {
    mainRing.Flush();
}

} // namespace gd::ring

namespace gd::ring {

void Call(void* object, const void* method, gdextension::Shape shape, const void* record,
          std::source_location caller) {
    if (threadsafe::IsMainThread()) {
        Main().Buffer(object, method, shape, record, caller);
        return;
    }
    alignas(16) std::uint8_t scratch[64] = {};
    CallNow(method, object, shape, record, scratch);
}

void BufferFromWrapper(void* object, const void* method, gdextension::Shape shape,
                       const void* record, std::size_t size, std::uint64_t owner,
                       std::source_location pc) {
    Ring& ring = mainRing;
    if (ring.head - ring.tail >= kEntries || detail::activeFlushes != 0 || size > kArgumentBytes) {
        ring.Buffer(object, method, shape, record, size, pc, owner);
        return;
    }
    Entry& entry = ring.Entries[ring.head % kEntries];
    entry.Object = object;
    entry.Method = method;
    entry.Shape = shape;
    // The wrappers' records are padded to whole words, so the copy goes a word at a time.
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    for (std::size_t offset = 0; offset < size; offset += 8) {
        std::memcpy(entry.Args + offset, bytes + offset, 8);
    }
    entry.PC = pc;
    entry.Owner = owner;
    detail::StoreCount(ring.head, ring.head + 1);
}

void CallJumpOnly(void* object, const void* method, gdextension::Shape shape, const void* record,
                  std::source_location caller) {
    Ring& ring = Main();
    if (threadsafe::IsMainThread() && !ring.Empty()) {
        ring.Buffer(object, method, shape, record, caller);
        return;
    }
    alignas(16) std::uint8_t scratch[64] = {};
    CallNow(method, object, shape, record, scratch);
}

void WriteCrashReport() {
    const std::int32_t index = CrashIndex;
    if (index >= 0 && index < static_cast<std::int32_t>(kEntries)) {
        // The place was recorded when the call was made, so naming it needs no symbol table and
        // reads the same on every platform; a call buffered without one (line 0) names nothing.
        const std::source_location& caller = Main().Entries[index].PC;
        if (caller.line() != 0) {
            std::fprintf(stderr, "crash in ring buffer flush at entry %d: %s (%s:%d)\n", index,
                         caller.function_name(), caller.file_name(),
                         static_cast<int>(caller.line()));
        }
    }
    WriteStack();
}

void WriteStack() {
#ifdef _WIN32
    void* frames[64];
    const USHORT count = CaptureStackBackTrace(0, 64, frames, nullptr);
    for (USHORT i = 0; i < count; ++i) {
        std::fprintf(stderr, "\t%p\n", frames[i]);
    }
#else
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
#endif
    std::fflush(stderr);
}

} // namespace gd::ring
