// Object references: the pool of owned records, heap records for placeholders and references
// owned off the main thread, the epoch, and the sweep.
#include "internal/gdreference/gdreference.h"

#include "internal/base/abort.h"
#include "internal/threadsafe/deferred.h"
#include "internal/threadsafe/threadcheck.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace gd::gdreference {
namespace {

constexpr std::size_t kChunk = 128;
// The revision of a pinned reference and its copies; epochs start above it.
constexpr std::uint64_t kPinned = 1;

enum class HeapKind : std::uint8_t { Cleanup, Placeholder };

// A record on the heap, shared by every copy of its reference and freed with the last one. The
// public record comes first, so a sentinel pointer converts back.
struct HeapRecord {
    ObjectRecord record;
    std::atomic<std::int64_t> copies{1};
    HeapKind kind = HeapKind::Cleanup;
    std::uint64_t objectID = 0; // the owned object's id, so a deleted object reads as null
    Release release = nullptr;
    std::atomic<bool> ended{false};
};
static_assert(offsetof(HeapRecord, record) == 0);

EngineObjects engine;
std::atomic<std::uint64_t> now{2};
ObjectRecord borrowSentinel;

// Main thread only.
std::vector<std::unique_ptr<std::array<ObjectRecord, kChunk>>> pool;
std::int64_t tail = 0;
std::vector<ObjectRecord*> poolFree;

// Releases posted by references owned off the main thread; run by the next sweep.
threadsafe::Deferred& Pending() {
    static threadsafe::Deferred pending;
    return pending;
}

std::uint64_t LoadID(const ObjectRecord& record) noexcept {
    return std::atomic_ref<const std::uint64_t>(record.objectID).load(std::memory_order_relaxed);
}
void* LoadPointer(const ObjectRecord& record) noexcept {
    return std::atomic_ref<void* const>(record.inEngine).load(std::memory_order_relaxed);
}
void StoreRecord(ObjectRecord& record, std::uint64_t id, void* pointer) noexcept {
    std::atomic_ref<std::uint64_t>(record.objectID).store(id, std::memory_order_relaxed);
    std::atomic_ref<void*>(record.inEngine).store(pointer, std::memory_order_relaxed);
}
void StorePointer(ObjectRecord& record, void* pointer) noexcept {
    std::atomic_ref<void*>(record.inEngine).store(pointer, std::memory_order_relaxed);
}

std::uint64_t IdOf(void* pointer) {
    return engine.idOf ? engine.idOf(pointer) : 0;
}

void* Lookup(std::uint64_t id) {
    if (id == 0 || !engine.lookup) {
        return nullptr;
    }
    return engine.lookup(id);
}

// The records of pinned references: a game value's reference and every copy of it lead here, so
// no copy points into the value, and a record outlives any value. A record is cleared when its
// pairing ends and may then serve another; copies of the old pairing no longer find their id in
// it. Pairings begin and end on any thread, rarely: a lock guards the free list and the chunks.
class PinRecords {
public:
    ObjectRecord* Take() {
        const std::lock_guard guard(lock_);
        if (!free_.empty()) {
            ObjectRecord* record = free_.back();
            free_.pop_back();
            return record;
        }
        if (used_ % kChunk == 0) {
            chunks_.push_back(std::make_unique<std::array<ObjectRecord, kChunk>>());
        }
        ObjectRecord* record = &(*chunks_.back())[used_ % kChunk];
        ++used_;
        return record;
    }
    // Clears the record and frees it, when it still holds the pairing `holds` tests: the test
    // and the clearing are one step, so two ends of one pairing free its record once.
    template <typename Holds>
    void End(ObjectRecord* record, const Holds& holds) {
        const std::lock_guard guard(lock_);
        if (holds()) {
            StoreRecord(*record, 0, nullptr);
            free_.push_back(record);
        }
    }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<std::array<ObjectRecord, kChunk>>> chunks_;
    std::size_t used_ = 0;
    std::vector<ObjectRecord*> free_;
};

PinRecords& Pins() {
    static PinRecords pins;
    return pins;
}

// Heap records are the sentinels of references whose own id is 0 (placeholders and references
// owned off the main thread).
HeapRecord* HeapOf(const Object& reference) noexcept {
    if (reference.assigned.objectID != 0 || reference.sentinel == nullptr ||
        reference.sentinel == &borrowSentinel || reference.revision == kPinned) {
        return nullptr;
    }
    return reinterpret_cast<HeapRecord*>(reference.sentinel);
}

// Whether the record still holds the pairing the pinned reference was made for.
bool PinHolds(const Object& reference) noexcept {
    const ObjectRecord& record = *reference.sentinel;
    return LoadPointer(record) == reference.assigned.inEngine &&
           LoadID(record) == reference.assigned.objectID && reference.assigned.inEngine != nullptr;
}

// A raw reference's pointer, when the id it recorded still leads to it.
void* Checked(const Object& reference) {
    if (reference.assigned.objectID == 0) {
        return reference.assigned.inEngine; // nothing recorded to check it by
    }
    return Lookup(reference.assigned.objectID) == reference.assigned.inEngine
               ? reference.assigned.inEngine
               : nullptr;
}

void Retain(const Object& reference) noexcept {
    if (HeapRecord* heap = HeapOf(reference)) {
        heap->copies.fetch_add(1, std::memory_order_relaxed);
    }
}

void Drop(const Object& reference) noexcept {
    HeapRecord* heap = HeapOf(reference);
    if (!heap || heap->copies.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    if (heap->kind == HeapKind::Cleanup && !heap->ended.load() && heap->release) {
        try {
            Pending().Defer([release = heap->release, pointer = LoadPointer(heap->record)] {
                release(pointer);
            });
        } catch (...) {
            std::fputs("object reference: could not queue a release\n", stderr);
        }
    }
    std::unique_ptr<HeapRecord> owned(heap);
}

Object MakeHeap(HeapKind kind, void* pointer, std::uint64_t id, Release release) {
    auto heap = std::make_unique<HeapRecord>();
    heap->kind = kind;
    heap->objectID = id;
    heap->release = release;
    StoreRecord(heap->record, id, pointer);
    Object reference;
    reference.assigned.inEngine = kind == HeapKind::Cleanup ? pointer : nullptr;
    reference.sentinel = &heap.release()->record;
    return reference;
}

ObjectRecord* TakePoolRecord() {
    if (!poolFree.empty()) {
        ObjectRecord* record = poolFree.back();
        poolFree.pop_back();
        return record;
    }
    if (static_cast<std::size_t>(tail) / kChunk >= pool.size()) {
        pool.push_back(std::make_unique<std::array<ObjectRecord, kChunk>>());
    }
    ObjectRecord* record = &(*pool[static_cast<std::size_t>(tail) / kChunk])[tail % kChunk];
    ++tail;
    return record;
}

void RunPending() {
    Pending().Drain();
}

} // namespace

Object::Object(const Object& other) noexcept
    : assigned(other.assigned), sentinel(other.sentinel), revision(other.revision) {
    Retain(*this);
}

Object& Object::operator=(const Object& other) noexcept {
    if (this != &other) {
        Retain(other);
        Drop(*this);
        assigned = other.assigned;
        sentinel = other.sentinel;
        revision = other.revision;
    }
    return *this;
}

Object::~Object() {
    Drop(*this);
}

void SetEngine(EngineObjects next) noexcept {
    engine = next;
}

Object RawObject(void* pointer) {
    Object reference;
    if (pointer) {
        reference.assigned = {IdOf(pointer), pointer};
    }
    return reference;
}

Object LetObject(void* pointer) {
    return pointer ? LetFoundObject(pointer, IdOf(pointer)) : Object{};
}

Object LetFoundObject(void* pointer, std::uint64_t id) {
    Object reference;
    if (pointer) {
        reference.assigned = {id, pointer};
        reference.sentinel = &borrowSentinel;
        reference.revision = threadsafe::IsMainThread() ? now.load(std::memory_order_relaxed) : 0;
    }
    return reference;
}

Object OwnObject(void* pointer, Release release) {
    if (!pointer) {
        return {};
    }
    const std::uint64_t id = IdOf(pointer);
    if (!threadsafe::IsMainThread()) {
        return MakeHeap(HeapKind::Cleanup, pointer, id, release);
    }
    ObjectRecord* record = TakePoolRecord();
    StoreRecord(*record, id, pointer);
    Object reference;
    reference.assigned = {id, pointer};
    reference.sentinel = record;
    reference.revision = now.load(std::memory_order_relaxed);
    return reference;
}

void PinObject(Object* reference, void* pointer) {
    const bool pinned = reference->revision == kPinned && reference->sentinel != nullptr &&
                        reference->sentinel != &borrowSentinel;
    if (pinned && pointer != nullptr && pointer == reference->assigned.inEngine &&
        PinHolds(*reference)) {
        return;
    }
    if (pinned) {
        UnpinObject(*reference);
    }
    *reference = Object{};
    if (!pointer) {
        return;
    }
    ObjectRecord* record = Pins().Take();
    const std::uint64_t id = IdOf(pointer);
    StoreRecord(*record, id, pointer);
    reference->assigned = {id, pointer};
    reference->sentinel = record;
    reference->revision = kPinned;
}

void UnpinObject(const Object& reference) {
    if (reference.revision != kPinned || reference.sentinel == nullptr ||
        reference.sentinel == &borrowSentinel) {
        return; // not pinned
    }
    // A pairing that ended already has left the record, which may serve another by now.
    Pins().End(reference.sentinel, [&reference] { return PinHolds(reference); });
}

Object NewObject() {
    return MakeHeap(HeapKind::Placeholder, nullptr, 0, nullptr);
}

void SetObject(const Object& reference, void* pointer) {
    HeapRecord* heap = HeapOf(reference);
    if (reference.assigned.objectID != 0 || reference.assigned.inEngine != nullptr || !heap ||
        heap->kind != HeapKind::Placeholder) {
        Fail("SetObject can only be used with objects created by NewObject");
    }
    if (!pointer) {
        StoreRecord(heap->record, 0, nullptr);
        return;
    }
    StoreRecord(heap->record, IdOf(pointer), pointer);
}

std::pair<void*, Type> AskObject(const Object& reference) {
    ObjectRecord* record = reference.sentinel;
    if (!record) {
        return {Checked(reference), Type::Untracked};
    }
    if (record == &borrowSentinel) {
        if (reference.revision != 0 && reference.revision == now.load(std::memory_order_relaxed) &&
            threadsafe::IsMainThread()) {
            return {reference.assigned.inEngine, Type::Borrowed};
        }
        return {Lookup(reference.assigned.objectID), Type::Borrowed};
    }
    if (HeapRecord* heap = HeapOf(reference)) {
        if (heap->kind == HeapKind::Placeholder) {
            return {Lookup(LoadID(heap->record)), Type::Placeholder};
        }
        if (heap->ended.load()) {
            return {nullptr, Type::Cleanup};
        }
        return {Lookup(heap->objectID), Type::Cleanup};
    }
    if (reference.revision == kPinned) {
        // The pairing's end clears the record, before or as the object goes: while it holds the
        // reference's own object, the pointer stands.
        return {PinHolds(reference) ? reference.assigned.inEngine : nullptr, Type::Pinned};
    }
    if (reference.assigned.objectID != 0 && reference.assigned.objectID == LoadID(*record)) {
        // Pooled: the library's hold does not stop the engine deleting a node.
        return {Lookup(reference.assigned.objectID), Type::Pooled};
    }
    return {Lookup(reference.assigned.objectID), Type::Borrowed};
}

void* GetObject(const Object& reference) {
    if (!reference.sentinel) {
        return Checked(reference);
    }
    if (reference.revision != 0 && reference.revision == now.load(std::memory_order_relaxed) &&
        threadsafe::IsMainThread()) {
        return reference.assigned.inEngine;
    }
    return AskObject(reference).first;
}

std::pair<void*, bool> EndObject(const Object& reference) {
    auto [pointer, kind] = AskObject(reference);
    switch (kind) {
    case Type::Pooled:
        StoreRecord(*reference.sentinel, 0, nullptr);
        poolFree.push_back(reference.sentinel);
        return {pointer, true};
    case Type::Cleanup: {
        HeapRecord* heap = HeapOf(reference);
        heap->ended.store(true);
        StoreRecord(heap->record, 0, reference.assigned.inEngine);
        return {pointer, true};
    }
    case Type::Borrowed:
        return {pointer, false};
    case Type::Placeholder:
        StorePointer(*reference.sentinel, nullptr);
        return {pointer, true};
    case Type::Untracked:
    case Type::Pinned:
        break;
    }
    return {pointer, true};
}

void* CutObject(const Object& reference, bool end) {
    return end ? EndObject(reference).first : GetObject(reference);
}

void UseObject(Object* reference) {
    ObjectRecord* record = reference->sentinel;
    // Only a pool record that still holds the reference's own object takes a mark: untracked,
    // borrowed, pinned and heap-recorded references (own id 0) have none to take.
    const std::uint64_t id = reference->assigned.objectID;
    if (record == nullptr || record == &borrowSentinel || reference->revision == kPinned ||
        id == 0 || LoadID(*record) != id) {
        return;
    }
    void* pointer = reference->assigned.inEngine;
    if (LoadPointer(*record) == pointer) {
        return; // marked already this frame: checking the object again could change nothing
    }
    // The object may be gone; a gone object's record is left for the sweep to release. Trusted
    // without asking the engine: an owned reference made in this epoch.
    const std::uint64_t revision = reference->revision;
    const bool trusted =
        revision == now.load(std::memory_order_relaxed) && threadsafe::IsMainThread();
    if (trusted ? pointer != nullptr : Lookup(id) != nullptr) {
        StorePointer(*record, pointer);
    }
}

void UseFoundObject(Object* reference, const void* found) {
    void* pointer = reference->assigned.inEngine;
    if (found == nullptr || found != pointer || !threadsafe::IsMainThread()) {
        UseObject(reference);
        return;
    }
    ObjectRecord* record = reference->sentinel;
    const std::uint64_t id = reference->assigned.objectID;
    if (record == nullptr || record == &borrowSentinel || reference->revision == kPinned ||
        id == 0 || LoadID(*record) != id) {
        return;
    }
    StorePointer(*record, pointer);
}

bool BadObject(const Object& reference) {
    if (reference.IsZero()) {
        return true;
    }
    return GetObject(reference) == nullptr;
}

void Barrier() noexcept {
    if (threadsafe::IsMainThread()) {
        now.fetch_add(1, std::memory_order_relaxed);
    }
}

void Distrust() noexcept {
    now.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// Returns the record to the pool, then lets `release` drop the object it referred to; a release
// that fails is reported and the sweep goes on.
void Free(ObjectRecord& record, std::uint64_t id, Release release) {
    void* pointer = Lookup(id);
    StoreRecord(record, 0, nullptr);
    poolFree.push_back(&record);
    try {
        release(pointer);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "object reference: release failed: %s\n", error.what());
    }
}

} // namespace

void GC(Release release) {
    RunPending();
    Barrier();
    const std::size_t chunks = pool.size();
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        for (ObjectRecord& record : *pool[chunk]) {
            const std::uint64_t id = LoadID(record);
            if (id == 0) {
                continue;
            }
            if (LoadPointer(record) != nullptr) {
                StorePointer(record, nullptr);
                continue;
            }
            Free(record, id, release);
        }
    }
}

void ReleaseAll(Release release) {
    RunPending();
    for (const auto& chunk : pool) {
        for (ObjectRecord& record : *chunk) {
            const std::uint64_t id = LoadID(record);
            if (id == 0) {
                continue;
            }
            Free(record, id, release);
        }
    }
}

std::uint64_t Epoch() noexcept {
    return now.load(std::memory_order_relaxed);
}

std::size_t PooledCount() noexcept {
    std::size_t count = 0;
    for (const auto& chunk : pool) {
        for (const ObjectRecord& record : *chunk) {
            count += LoadID(record) != 0 ? 1 : 0;
        }
    }
    return count;
}

} // namespace gd::gdreference
