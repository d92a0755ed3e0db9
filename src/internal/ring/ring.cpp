// The deferred-call ring. A flush hands entries out one at a time, so calls buffered by engine
// callbacks during a flush run after the rest of the batch, exactly once, and never overwrite
// an entry that is still running.
#include "internal/ring/ring.h"

#include "internal/abort.h"
#include "internal/threadsafe/threadcheck.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace gd::ring {

std::int32_t CrashIndex = -1;

namespace {

Runner runner = nullptr;

// Flush state of the main ring: flushes nest when a running call calls back into the library.
struct FlushState {
    int depth = 0;
    std::uint32_t oldestRunning = 0; // count of the entry the outermost flush is running
};

Ring mainRing;
FlushState mainState;

// The ring layout is fixed, so the flush state lives beside it; rings other than Main (tests,
// tools) keep theirs in a side table.
FlushState& StateOf(const Ring& ring) {
    if (&ring == &mainRing) {
        return mainState;
    }
    static std::unordered_map<const Ring*, FlushState> others;
    return others[&ring];
}

// Slots that may not be written: pending entries and, during a flush, the ones still running.
std::uint32_t Occupied(const Ring& ring) {
    const FlushState& state = StateOf(ring);
    return ring.head - (state.depth > 0 ? state.oldestRunning : ring.tail);
}

void FillEntry(Entry& entry, void* object, const void* method, gdextension::Shape shape,
               const void* args, std::uintptr_t pc) {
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
}

} // namespace

Ring& Main() noexcept { return mainRing; }

void SetRunner(Runner next) noexcept { runner = next; }

Runner CurrentRunner() noexcept { return runner; }

void Ring::Buffer(void* object, const void* method, gdextension::Shape shape, const void* args,
                  std::uintptr_t pc) {
    if (Occupied(*this) >= kEntries) {
        Flush();
    }
    if (Occupied(*this) >= kEntries) {
        // Every slot is held by a call still running further up the stack: run this one now,
        // after everything buffered before it, rather than overwrite a running entry.
        auto single = std::make_unique<Entry>();
        FillEntry(*single, object, method, shape, args, pc);
        if (runner) {
            const std::int32_t saved = CrashIndex;
            runner(single.get(), 0, 1, &CrashIndex);
            CrashIndex = saved;
        }
        return;
    }
    FillEntry(Entries[head % kEntries], object, method, shape, args, pc);
    ++head;
}

void Ring::Flush() {
    if (head == tail || runner == nullptr) {
        return;
    }
    FlushState& state = StateOf(*this);
    const bool outermost = state.depth == 0;
    struct Depth {
        FlushState& state;
        explicit Depth(FlushState& s) : state(s) { ++state.depth; }
        ~Depth() { --state.depth; }
    } depth(state);
    while (tail != head) {
        const std::uint32_t count = tail++;
        if (outermost) {
            state.oldestRunning = count;
        }
        const std::int32_t saved = CrashIndex;
        runner(Entries, count, count + 1, &CrashIndex);
        CrashIndex = saved;
    }
}

void FlushBeforeCall() {
    Ring& ring = Main();
    if (!ring.Empty() && threadsafe::IsMainThread()) {
        ring.Flush();
    }
}

} // namespace gd::ring
