// The value-handle tables: pages of slots, a locked free list per table, slot locks on the
// revision word, and the sweep.
#include "internal/pointers/pointers.h"

#include "internal/base/abort.h"
#include "internal/ring/ring.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace gd::pointers {
namespace {

using Word = std::atomic<std::uint64_t>;

constexpr std::size_t kTables = 4; // indexed by payload words; 0 is never used
constexpr std::size_t kMaxPages = std::size_t{1} << 16;
constexpr std::uint64_t kNoSlot = ~std::uint64_t{0};

// Held for a few stores only (the free list, the bump position, page growth), so spinning beats
// parking the thread.
class SpinLock {
public:
    void lock() noexcept {
        while (locked_.exchange(true, std::memory_order_acquire)) {
            for (int spins = 0; locked_.load(std::memory_order_relaxed); ++spins) {
                if (spins > 64) {
                    std::this_thread::yield();
                }
            }
        }
    }
    void unlock() noexcept { locked_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> locked_{false};
};

struct Table {
    SpinLock mutex;
    std::atomic<std::int64_t> allocs{0}; // allocations since load, written under the lock
    std::uint64_t freeHead = kNoSlot;
    std::uint64_t bump = 0;
    std::atomic<std::uint64_t> pageCount{0};
    // Readers find pages without a lock; a page, once added, stays while the image is loaded.
    std::atomic<Word*> pages[kMaxPages] = {};
};

// Constant-initialised, so the page directories cost nothing until pages are added.
constinit Table tables[kTables];
std::atomic<std::int64_t> lastAllocs{0};

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr auto kAcquire = std::memory_order_acquire;
constexpr auto kRelease = std::memory_order_release;

std::int64_t Allocations() noexcept {
    std::int64_t total = 0;
    for (const Table& table : tables) {
        total += table.allocs.load(kAcquire);
    }
    return total;
}

constexpr std::uint64_t Stride(std::size_t words) noexcept {
    return words + 2;
}

bool Matches(std::uint64_t word, std::uint64_t revision) noexcept {
    return (word & ~(kActive | kPinned)) == (revision & kGeneration);
}

void Pause() noexcept {
    std::this_thread::yield();
}

// The revision word of the slot at index, or null when index names no slot of the table.
Word* SlotAt(std::size_t words, std::uint64_t index) noexcept {
    if (words == 0 || words >= kTables || index % kPageWords % Stride(words) != 0) {
        return nullptr;
    }
    const std::uint64_t page = index / kPageWords;
    Table& table = tables[words];
    if (page >= table.pageCount.load(kAcquire)) {
        return nullptr;
    }
    return table.pages[page].load(kAcquire) + index % kPageWords;
}

// Locks the slot when it still holds the handle's generation; returns the word it replaced.
bool LockMatching(Word& slot, std::uint64_t revision, std::uint64_t& word) noexcept {
    for (;;) {
        word = slot.load(kRelaxed);
        if (word == kLocked) {
            Pause();
            continue;
        }
        if (!Matches(word, revision)) {
            return false;
        }
        if (slot.compare_exchange_weak(word, kLocked, kAcquire, kRelaxed)) {
            return true;
        }
    }
}

// Pushes a locked slot on the free list and unlocks it as closed.
void Retire(std::size_t words, std::uint64_t index, Word* slot, std::uint64_t word) {
    Table& table = tables[words];
    std::lock_guard lock(table.mutex);
    slot[1].store(0, kRelaxed);
    slot[2].store(table.freeHead, kRelaxed);
    table.freeHead = index;
    slot[0].store((word & kGeneration) | kClosed, kRelease);
}

Word* AddPage(Table& table) {
    const std::uint64_t count = table.pageCount.load();
    if (count >= kMaxPages) {
        Fail("value-handle table is full");
    }
    // Zeroed words; kept while the library's image is loaded, as readers may hold a page at any
    // time.
    Word* page = std::make_unique<Word[]>(kPageWords).release();
    table.pages[count].store(page, kRelease);
    table.pageCount.store(count + 1, kRelease);
    return page;
}

// The pages belong to the library's image, not to the process: left behind, each unload would
// lose them for good. Constructed before every other static of the image, so destroyed after all
// of them; a handle closed after that names no slot and ends nothing.
struct PageRelease {
    PageRelease() noexcept {}
    PageRelease(const PageRelease&) = delete;
    PageRelease& operator=(const PageRelease&) = delete;
    ~PageRelease() {
        for (Table& table : tables) {
            std::lock_guard lock(table.mutex);
            const std::uint64_t pages = table.pageCount.load();
            table.pageCount.store(0, kRelease);
            for (std::uint64_t page = 0; page < pages; ++page) {
                delete[] table.pages[page].exchange(nullptr);
            }
            table.freeHead = kNoSlot;
            table.bump = 0;
        }
    }
};
[[gnu::init_priority(101)]] PageRelease pageRelease;

bool AllZero(const std::uint64_t* payload, std::size_t words) noexcept {
    for (std::size_t i = 0; i < words; ++i) {
        if (payload[i] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

namespace detail {

[[noreturn]] void Invalid() {
    Fail(kInvalidReference);
}

std::uint64_t Allocate(std::size_t words, const std::uint64_t* raw, Destroy destroy,
                       std::uint64_t& revision) {
    Table& table = tables[words];
    std::lock_guard lock(table.mutex);
    table.allocs.store(table.allocs.load(kRelaxed) + 1, kRelease);
    std::uint64_t index;
    Word* slot;
    if (table.freeHead != kNoSlot) {
        index = table.freeHead;
        slot = table.pages[index / kPageWords].load(kRelaxed) + index % kPageWords;
        table.freeHead = slot[2].load(kRelaxed);
    } else {
        index = table.bump;
        const std::uint64_t page = index / kPageWords;
        Word* base = page < table.pageCount.load(kRelaxed) ? table.pages[page].load(kRelaxed)
                                                           : AddPage(table);
        slot = base + index % kPageWords;
        table.bump += Stride(words);
    }
    // Only allocation touches a closed or never-used slot, and it holds the table's mutex.
    const std::uint64_t previous = slot[0].load(kRelaxed) & kGeneration;
    revision = ((previous > 2 ? previous : 2) + 1) | kActive;
    slot[1].store(reinterpret_cast<std::uint64_t>(destroy), kRelaxed);
    for (std::size_t i = 0; i < words; ++i) {
        slot[2 + i].store(raw[i], kRelaxed);
    }
    slot[0].store(revision, kRelease);
    return index;
}

void Read(std::size_t words, std::uint64_t index, std::uint64_t revision, std::uint64_t* out) {
    Word* slot = revision == 0 ? nullptr : SlotAt(words, index);
    std::uint64_t word = 0;
    if (!slot || !LockMatching(*slot, revision, word)) {
        Invalid();
    }
    for (std::size_t i = 0; i < words; ++i) {
        out[i] = slot[2 + i].load(kRelaxed);
    }
    slot[0].store((word & kPinned) ? word : (word | kActive), kRelease);
}

void Write(std::size_t words, std::uint64_t index, std::uint64_t revision,
           const std::uint64_t* raw) {
    Word* slot = revision == 0 ? nullptr : SlotAt(words, index);
    std::uint64_t word = 0;
    if (!slot || !LockMatching(*slot, revision, word)) {
        Invalid();
    }
    for (std::size_t i = 0; i < words; ++i) {
        slot[2 + i].store(raw[i], kRelaxed);
    }
    slot[0].store(word | kActive, kRelease);
}

void PinSlot(std::size_t words, std::uint64_t index, std::uint64_t revision) {
    if (revision == 0) {
        Fail(kCannotPin);
    }
    Word* slot = SlotAt(words, index);
    if (!slot) {
        Invalid();
    }
    for (;;) {
        std::uint64_t word = slot->load();
        if (word == kLocked) {
            Pause();
            continue;
        }
        if (!Matches(word, revision)) {
            Invalid();
        }
        if (slot->compare_exchange_weak(word, word | kPinned)) {
            return;
        }
    }
}

bool Stale(std::size_t words, std::uint64_t index, std::uint64_t revision) {
    Word* slot = SlotAt(words, index);
    if (!slot) {
        return true;
    }
    std::uint64_t word = slot->load();
    while (word == kLocked) {
        Pause();
        word = slot->load();
    }
    if (!Matches(word, revision)) {
        return true;
    }
    if ((word & (kActive | kPinned)) == 0) {
        slot->compare_exchange_strong(word, word | kActive);
    }
    return false;
}

bool Close(std::size_t words, std::uint64_t index, std::uint64_t revision, std::uint64_t* out) {
    if (revision < 2) {
        return false;
    }
    Word* slot = SlotAt(words, index);
    std::uint64_t word = 0;
    if (!slot || !LockMatching(*slot, revision, word)) {
        return false;
    }
    for (std::size_t i = 0; i < words; ++i) {
        out[i] = slot[2 + i].load(kRelaxed);
    }
    Retire(words, index, slot, word);
    return true;
}

} // namespace detail

namespace {

// Sweeps one slot; returns false when the page holds no further used slot.
bool SweepSlot(std::size_t words, std::uint64_t index, Word* slot) {
    std::uint64_t word = slot[0].load();
    while (word == kLocked) {
        Pause();
        word = slot[0].load();
    }
    if (word == 0) {
        return false;
    }
    if ((word & (kClosed | kPinned)) != 0) {
        return true;
    }
    if ((word & kActive) != 0) {
        slot[0].compare_exchange_strong(word, word & ~kActive);
        return true;
    }
    // Idle: one attempt to take it; a thread that touched it in between keeps it for this sweep.
    if (!slot[0].compare_exchange_strong(word, kLocked)) {
        return true;
    }
    std::uint64_t payload[3] = {};
    for (std::size_t i = 0; i < words; ++i) {
        payload[i] = slot[2 + i].load();
    }
    const auto destroy = reinterpret_cast<Destroy>(slot[1].load());
    Retire(words, index, slot, word);
    if (destroy && !AllZero(payload, words)) {
        destroy(payload);
    }
    return true;
}

template <typename Visit>
void EachSlot(Visit&& visit) {
    for (std::size_t words = 1; words < kTables; ++words) {
        Table& table = tables[words];
        const std::uint64_t pages = table.pageCount.load();
        for (std::uint64_t page = 0; page < pages; ++page) {
            Word* base = table.pages[page].load();
            for (std::uint64_t offset = 0; offset < kPageWords; offset += Stride(words)) {
                if (!visit(words, page * kPageWords + offset, base + offset)) {
                    break;
                }
            }
        }
    }
}

} // namespace

void Cycle() {
    const std::int64_t started = Allocations();
    if (started <= lastAllocs.load()) {
        return;
    }
    // A buffered call may still name a value this sweep destroys.
    ring::FlushBeforeCall();
    EachSlot(SweepSlot);
    lastAllocs.store(started);
}

std::size_t ReleaseAll() {
    ring::FlushBeforeCall();
    std::size_t released = 0;
    EachSlot([&](std::size_t words, std::uint64_t index, Word* slot) {
        for (;;) {
            std::uint64_t word = slot[0].load();
            if (word == kLocked) {
                Pause();
                continue;
            }
            if (word == 0) {
                return false;
            }
            if ((word & kClosed) != 0) {
                return true;
            }
            if (!slot[0].compare_exchange_weak(word, kLocked)) {
                continue;
            }
            std::uint64_t payload[3] = {};
            for (std::size_t i = 0; i < words; ++i) {
                payload[i] = slot[2 + i].load();
            }
            const auto destroy = reinterpret_cast<Destroy>(slot[1].load());
            Retire(words, index, slot, word);
            ++released;
            if (destroy && !AllZero(payload, words)) {
                destroy(payload);
            }
            return true;
        }
    });
    return released;
}

std::size_t Live() {
    std::size_t live = 0;
    EachSlot([&](std::size_t, std::uint64_t, Word* slot) {
        const std::uint64_t word = slot[0].load();
        if (word == 0) {
            return false;
        }
        if ((word & kClosed) == 0) {
            ++live;
        }
        return true;
    });
    return live;
}

void ResetForTesting() {
    for (Table& table : tables) {
        std::lock_guard lock(table.mutex);
        const std::uint64_t pages = table.pageCount.load();
        for (std::uint64_t page = 0; page < pages; ++page) {
            for (std::uint64_t word = 0; word < kPageWords; ++word) {
                table.pages[page].load()[word].store(0);
            }
        }
        table.freeHead = kNoSlot;
        table.bump = 0;
        table.allocs.store(0);
    }
    lastAllocs.store(0);
}

} // namespace gd::pointers
