// Object references: four words (instance id, engine pointer, tracking record, epoch) that decide
// whether a reference still leads to a live engine object, and the per-frame sweep of the objects
// the library owns.
//
// Kinds: untracked (no checks), borrowed (trusted on the main thread within the epoch it was made
// in, looked up by id afterwards), owned (pooled on the main thread and released once a frame
// passes without use; made elsewhere, released on the main thread after its last copy is gone),
// pinned (a game value's own reference and its copies: they share a record of their own, never
// one inside the value, which the pairing's end clears) and placeholder (filled in later). A
// reference whose object the engine deleted reads as null, whatever its kind; an untracked one
// that recorded its object's id finds that out by one look-up of the id.
#pragma once

#include <cstdint>
#include <utility>

namespace gd::gdreference {

// Instance id and pointer; also the tracking record of owned, pinned and placeholder references.
struct ObjectRecord {
    std::uint64_t objectID = 0;
    void* inEngine = nullptr;
};

enum class Type : std::int64_t {
    Untracked = 0,
    Pooled = 1,
    Pinned = 2,
    Cleanup = 3,
    Borrowed = 4,
    Placeholder = 5,
};

class Object {
public:
    Object() = default;
    Object(const Object& other) noexcept;
    Object& operator=(const Object& other) noexcept;
    ~Object();

    ObjectRecord assigned;
    ObjectRecord* sentinel = nullptr;
    std::uint64_t revision = 0;

    bool IsZero() const noexcept {
        return assigned.objectID == 0 && assigned.inEngine == nullptr && sentinel == nullptr &&
               revision == 0;
    }
};
static_assert(sizeof(Object) == 32);

// Releases one owned object (for a reference-counted object, one reference); null is ignored.
using Release = void (*)(void* object);

// The engine's object look-ups, installed at start-up (tests install their own).
struct EngineObjects {
    std::uint64_t (*idOf)(const void* object) = nullptr; // instance id of an object
    void* (*lookup)(std::uint64_t objectID) = nullptr;   // the object, or null when deleted
};
void SetEngine(EngineObjects engine) noexcept;

Object RawObject(void* pointer);
Object LetObject(void* pointer);
// LetObject for an object whose id the caller has: one it has just found by that id, or been
// handed with it. The engine is not asked for the id again.
Object LetFoundObject(void* pointer, std::uint64_t id);
Object OwnObject(void* pointer, Release release);
// Points the reference at the object in pinned mode (null: ends the pin and zeroes it).
void PinObject(Object* reference, void* pointer);
// Ends a pairing: the pinned reference and every copy of it read as null from now on.
void UnpinObject(const Object& reference);
Object NewObject();
void SetObject(const Object& reference, void* pointer);
void* GetObject(const Object& reference);
std::pair<void*, Type> AskObject(const Object& reference);
std::pair<void*, bool> EndObject(const Object& reference);
void* CutObject(const Object& reference, bool end);
void UseObject(Object* reference);
// UseObject for a reference whose object the caller has just looked up, in this epoch on the main
// thread, and found at `found`: the engine is not asked again. Any other answer, or another
// thread, leaves it to UseObject.
void UseFoundObject(Object* reference, const void* found);
bool BadObject(const Object& reference);

// Ends the current epoch (main thread only): borrowed pointers are looked up again after it.
void Barrier() noexcept;
// Ends the current epoch from any thread, for an object the library has just destroyed: no
// reference made before trusts its stored pointer any longer.
void Distrust() noexcept;

// The per-frame sweep of owned references (main thread). Also runs the releases queued by
// references owned off the main thread whose last copy has gone.
void GC(Release release);

// Shutdown: releases every object still owned through the pool and every queued release.
void ReleaseAll(Release release);

// The current epoch (tests, diagnostics).
std::uint64_t Epoch() noexcept;

// Pool records in use (tests, diagnostics).
std::size_t PooledCount() noexcept;

} // namespace gd::gdreference
