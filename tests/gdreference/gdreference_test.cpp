// Object references: each kind's reads before and after the engine deletes the object, the
// owned-reference sweep, ending, placeholders, pinning, the end of trust and the callback bracket.
#include "internal/base/abort.h"
#include "internal/gdextension/shape.h"
#include "internal/gdmemory/view.h"
#include "internal/gdreference/callback_scope.h"
#include "internal/gdreference/gdreference.h"
#include "internal/ring/ring.h"
#include "internal/threadsafe/threadcheck.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <source_location>
#include <thread>
#include <vector>

namespace {

using namespace gd::gdreference;

// Engine objects as the look-ups see them: an id each, and whether the engine still has them.
struct FakeObject {
    // Lookup matches on this number alone, and Make hands it out, so the first object gets 1000,
    // the next 1001.
    std::uint64_t id;
    // Tests clear this flag instead of freeing the object, so a "deleted" object's address can
    // still be compared and its id still read.
    bool alive = true;
};
// The unique_ptr keeps each object's address fixed while the vector grows. Nothing is ever
// removed, so records that outlast a test still point at valid memory.
std::vector<std::unique_ptr<FakeObject>> objects;
// The counter runs on across tests. An id is not used twice, so a leftover reference cannot find a
// later test's object.
std::uint64_t nextId = 1000;
// Pointers passed to Release, in call order. Null is recorded as well, and some tests expect
// exactly that entry.
std::vector<void*> released;

// Reads through the pointer without a check, so null must not get this far.
std::uint64_t IdOf(const void* pointer) {
    return static_cast<const FakeObject*>(pointer)->id;
}
// A dead object answers null just as an unknown id does. There is no lock: tests call this from
// other threads only while the main thread leaves the objects alone.
void* Lookup(std::uint64_t id) {
    for (auto& object : objects) {
        if (object->id == id && object->alive) {
            return object.get();
        }
    }
    return nullptr;
}
void Release(void* pointer) {
    released.push_back(pointer);
}

FakeObject* Make() {
    objects.push_back(std::make_unique<FakeObject>(FakeObject{nextId++}));
    return objects.back().get();
}

class References : public ::testing::Test {
protected:
    void SetUp() override {
        SetEngine({IdOf, Lookup});
        gd::threadsafe::RecordMainThread();
        released.clear();
        GC(Release); // settle what earlier tests left in the pool
        // One sweep only unmarks a record used since the last one; the second releases it. With a
        // single call, a record made late in the previous test could be released in the middle of
        // this one.
        GC(Release);
        // The two sweeps may have released earlier tests' objects, and those must not count in the
        // test body.
        released.clear();
    }
    void TearDown() override { gd::threadsafe::ForgetMainThread(); }
};

TEST_F(References, NullMakesTheZeroReference) {
    for (const Object& reference :
         {RawObject(nullptr), LetObject(nullptr), OwnObject(nullptr, Release)}) {
        EXPECT_TRUE(reference.IsZero());
        EXPECT_EQ(GetObject(reference), nullptr);
        EXPECT_TRUE(BadObject(reference));
        // A zero reference ends with true although there is nothing to release, so a caller must
        // look at the pointer as well.
        EXPECT_EQ(EndObject(reference), std::make_pair(static_cast<void*>(nullptr), true));
    }
}

// Five references of different kinds share one object. Each must read it while it lives and give
// null once it is deleted, on the main thread and off it.
TEST_F(References, DeletedObjectReadsAsNullForEveryKind) {
    FakeObject* object = Make();
    const Object borrowed = LetObject(object);
    const Object pooled = OwnObject(object, Release);
    const Object raw = RawObject(object);
    Object placeholder = NewObject();
    SetObject(placeholder, object);
    Object offThread;
    // The thread that calls OwnObject decides the kind: the same call gives Pooled on the main
    // thread and Cleanup here. The join completes the write to offThread before anything reads it.
    std::thread([&] { offThread = OwnObject(object, Release); }).join();
    struct Case {
        const char* name;
        const Object& reference;
        Type kind;
    };
    const Case cases[] = {
        {"borrowed", borrowed, Type::Borrowed},
        {"pooled", pooled, Type::Pooled},
        {"raw, by the id it recorded", raw, Type::Untracked},
        {"placeholder", placeholder, Type::Placeholder},
        {"owned off the main thread", offThread, Type::Cleanup},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetObject(c.reference), object) << c.name;
        EXPECT_EQ(AskObject(c.reference).second, c.kind) << c.name;
    }
    // Without this step the epoch would still be current, and the borrowed reference would go on
    // returning the pointer without a look-up.
    Barrier(); // the callback that made them returned
    object->alive = false;
    for (const Case& c : cases) {
        EXPECT_EQ(GetObject(c.reference), nullptr) << c.name;
        EXPECT_TRUE(BadObject(c.reference)) << c.name;
        std::pair<void*, bool> result;
        std::thread([&] { result = {GetObject(c.reference), BadObject(c.reference)}; }).join();
        EXPECT_EQ(result.first, nullptr) << c.name << " read off the main thread";
        EXPECT_TRUE(result.second) << c.name << " read off the main thread";
    }
    // Takes the record out of the pool so that no later sweep releases it. The off-thread
    // reference needs no such call, as destroying its last copy leaves the release to the next
    // sweep.
    EndObject(pooled);
}

TEST_F(References, BorrowedPointerTrustedOnlyWithinItsEpoch) {
    FakeObject* object = Make();
    const Object borrowed = LetObject(object);
    object->alive = false;
    EXPECT_EQ(GetObject(borrowed), object) << "same epoch on the main thread: no look-up";
    { CallbackScope callback; }
    EXPECT_EQ(GetObject(borrowed), nullptr) << "every callback ends the epoch";
}

// The idle record is unmarked by the first sweep and released by the one in frame 0. The other is
// marked again before each sweep and outlives all three frames.
TEST_F(References, OwnedReferenceSweptAfterAFrameWithoutUse) {
    FakeObject* idle = Make();
    FakeObject* used = Make();
    const Object idleReference = OwnObject(idle, Release);
    Object usedReference = OwnObject(used, Release);
    GC(Release); // end of the frame they were made in: unmarked only
    EXPECT_TRUE(released.empty());
    for (int frame = 0; frame < 3; ++frame) {
        UseObject(&usedReference);
        GC(Release);
    }
    // Comparing the whole list also shows that frames 1 and 2 did not release the idle object
    // again.
    EXPECT_EQ(released, std::vector<void*>{idle});
    EXPECT_EQ(GetObject(usedReference), used);
    EXPECT_EQ(AskObject(idleReference).second, Type::Borrowed) << "a released record is not pooled";
    // The fake Release only notes the pointer and leaves alive set, so the look-up by id still
    // succeeds.
    EXPECT_EQ(GetObject(idleReference), idle) << "still found by id while the engine keeps it";
    EndObject(usedReference);
}

TEST_F(References, SweepReleasesDeletedObjectsAsNull) {
    FakeObject* object = Make();
    // The returned handle is dropped at once, which releases nothing: the pool's record holds the
    // reference until a sweep lets it go.
    OwnObject(object, Release);
    object->alive = false;
    GC(Release);
    GC(Release);
    // The release function is still called once for the record, but with null because the id no
    // longer resolves. A function handed to OwnObject must therefore accept null.
    EXPECT_EQ(released, std::vector<void*>{nullptr});
}

TEST_F(References, EndedPooledReferenceIsLookedUpById) {
    FakeObject* object = Make();
    const Object owned = OwnObject(object, Release);
    EXPECT_EQ(EndObject(owned), std::make_pair(static_cast<void*>(object), true));
    GC(Release);
    GC(Release);
    EXPECT_TRUE(released.empty()) << "an ended reference is the caller's";
    EXPECT_EQ(GetObject(owned), object);
    object->alive = false;
    EXPECT_EQ(GetObject(owned), nullptr);
}

// Copies share one count: first and second make two, clearing first leaves one, and the end of the
// block leaves none. Only then may a sweep call Release.
TEST_F(References, OffThreadOwnedReleasedOnceAfterLastCopy) {
    FakeObject* object = Make();
    {
        Object first;
        std::thread([&] { first = OwnObject(object, Release); }).join();
        EXPECT_EQ(AskObject(first).second, Type::Cleanup);
        Object second = first;
        first = Object{};
        GC(Release);
        EXPECT_TRUE(released.empty()) << "a copy is still alive";
        EXPECT_EQ(GetObject(second), object);
    }
    EXPECT_TRUE(released.empty()) << "the release runs on the main thread, at the next sweep";
    GC(Release);
    EXPECT_EQ(released, std::vector<void*>{object});
    // A further sweep must find nothing, which shows that the first one used up the queued
    // release.
    GC(Release);
    EXPECT_EQ(released.size(), 1u);
}

TEST_F(References, OffThreadOwnedEndedTwiceAndNeverReleased) {
    FakeObject* object = Make();
    {
        Object owned;
        std::thread([&] { owned = OwnObject(object, Release); }).join();
        EXPECT_EQ(EndObject(owned), std::make_pair(static_cast<void*>(object), true));
        // The first End took the object out of the shared record, so the second has only null to
        // hand back, still with true.
        EXPECT_EQ(EndObject(owned), std::make_pair(static_cast<void*>(nullptr), true));
        // Unlike an ended pooled reference, which is looked up by id again, this kind reads null
        // after its end even though the object is alive.
        EXPECT_EQ(GetObject(owned), nullptr);
    }
    GC(Release);
    EXPECT_TRUE(released.empty());
}

TEST_F(References, PlaceholderFilledEmptiedAndRefusedForOthers) {
    FakeObject* object = Make();
    const Object placeholder = NewObject();
    EXPECT_EQ(GetObject(placeholder), nullptr);
    SetObject(placeholder, object);
    // The copy is taken before the placeholder is emptied, yet it sees the change: copies share
    // the slot that SetObject writes to.
    const Object copy = placeholder;
    EXPECT_EQ(GetObject(copy), object);
    SetObject(placeholder, nullptr);
    EXPECT_EQ(GetObject(copy), nullptr);
    // Only a placeholder can be filled. Raw, zero and borrowed references abort, even when given
    // the object they already refer to.
    EXPECT_THROW(SetObject(RawObject(object), object), gd::Abort);
    EXPECT_THROW(SetObject(Object{}, object), gd::Abort);
    EXPECT_THROW(SetObject(LetObject(object), object), gd::Abort);
}

TEST_F(References, UseObjectOnlyMarksOwned) {
    FakeObject* object = Make();
    Object borrowed = LetObject(object);
    Object untracked = RawObject(object);
    Object pinned;
    PinObject(&pinned, object);
    for (Object* reference : {&borrowed, &untracked, &pinned}) {
        const Object before = *reference;
        UseObject(reference);
        EXPECT_EQ(reference->revision, before.revision);
        EXPECT_EQ(reference->sentinel, before.sentinel);
    }
    EXPECT_EQ(untracked.sentinel, nullptr);
    // Pinning null ends the pairing and resets the handle to zero.
    PinObject(&pinned, nullptr);
    EXPECT_TRUE(pinned.IsZero());
}

TEST_F(References, PinnedCopiesOutliveTheirValueAndEndWithThePairing) {
    FakeObject* object = Make();
    auto value = std::make_unique<Object>();
    PinObject(value.get(), object);
    EXPECT_EQ(AskObject(*value).second, Type::Pinned);
    Object copy = *value;
    EXPECT_EQ(GetObject(copy), object);
    UnpinObject(*value);
    value.reset(); // a copy that still pointed into the value would read freed memory below
    EXPECT_EQ(GetObject(copy), nullptr);
    EXPECT_TRUE(BadObject(copy));
    // Marking a copy whose pairing has ended must not bring it back to life.
    UseObject(&copy);
    EXPECT_EQ(GetObject(copy), nullptr);
    // The record serves the next pairing; the old copy neither reads nor ends it.
    FakeObject* other = Make();
    Object next;
    PinObject(&next, other);
    EXPECT_EQ(GetObject(next), other);
    // The copy belongs to the ended pairing, so unpinning it must leave the new one on the same
    // record untouched.
    UnpinObject(copy);
    EXPECT_EQ(GetObject(copy), nullptr);
    EXPECT_EQ(GetObject(next), other);
    PinObject(&next, nullptr);
    EXPECT_TRUE(next.IsZero());
}

TEST_F(References, DistrustEndsTheEpochsTrustAtOnce) {
    FakeObject* object = Make();
    const Object borrowed = LetObject(object);
    Object owned = OwnObject(object, Release);
    object->alive = false;
    EXPECT_EQ(GetObject(borrowed), object) << "same epoch: no look-up";
    // No callback or Barrier runs between the two reads, so this call alone sends the second one
    // to the look-up.
    Distrust(); // the library destroyed an object
    EXPECT_EQ(GetObject(borrowed), nullptr);
    EXPECT_EQ(GetObject(owned), nullptr);
    UseObject(&owned);
    GC(Release);
    GC(Release);
    EXPECT_EQ(released, std::vector<void*>{nullptr}) << "a gone object's record is not kept";
}

TEST_F(References, BeforeTheFirstFrameEveryThreadIsOffMain) {
    // Undoes what SetUp recorded, so even the thread running the test counts as off the main
    // thread.
    gd::threadsafe::ForgetMainThread();
    FakeObject* object = Make();
    const std::uint64_t epoch = Epoch();
    const Object borrowed = LetObject(object);
    const Object owned = OwnObject(object, Release);
    Barrier();
    EXPECT_EQ(Epoch(), epoch) << "the epoch only moves on the main thread";
    EXPECT_EQ(borrowed.revision, 0u);
    // OwnObject falls back to the counted kind here, as it does on any thread that is not the
    // recorded main one.
    EXPECT_EQ(AskObject(owned).second, Type::Cleanup);
    EXPECT_EQ(GetObject(borrowed), object);
}

TEST_F(References, OutermostCallbackFlushesTheRing) {
    // Static so that the lambda can count without a capture; only a captureless lambda converts to
    // a plain function pointer.
    static int ran;
    ran = 0;
    gd::ring::SetPtrcall([](const void*, void*, const void* const*, void*) { ++ran; });
    {
        CallbackScope outer;
        {
            CallbackScope inner;
            // The null arguments do no harm because the installed call ignores them and only
            // counts.
            gd::ring::Main().Buffer(nullptr, nullptr, 0, nullptr, std::source_location::current());
        }
        EXPECT_EQ(ran, 0) << "a nested callback leaves the batch to the outermost one";
        EXPECT_EQ(CallbackDepth(), 1);
    }
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(gd::ring::Main().Empty());
    gd::ring::SetPtrcall(nullptr);
}

} // namespace

namespace {

TEST_F(References, MemoryViewsEndWithTheCallbackThatLentThem) {
    gd::gdmemory::AudioFrame frame{1, 2};
    // Declared outside the callback so that it outlives it and can be read afterwards.
    gd::Array::Contains<gd::gdmemory::AudioFrame> view;
    {
        CallbackScope callback;
        view = gd::gdmemory::ArrayContains<gd::gdmemory::AudioFrame>(
            reinterpret_cast<std::uintptr_t>(&frame), 1);
        { CallbackScope nested; }
        EXPECT_EQ(view.Index(0).Right, 2.0f) << "valid while the callback runs";
    }
    // The frame itself is still in scope, so the abort comes from the view's own check and not
    // from memory that went away.
    EXPECT_THROW((void)view.Index(0), gd::Abort);
}

} // namespace

namespace {

TEST_F(References, CopiesAcrossThreadsReleaseOnceAfterTheLast) {
    FakeObject* object = Make();
    Object owned;
    std::thread([&] { owned = OwnObject(object, Release); }).join();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread captures its own copy, made here on the main thread, so all four exist
        // before owned is cleared.
        threads.emplace_back([copy = owned] {
            for (int i = 0; i < 2000; ++i) {
                Object another = copy;
                Object third;
                // One copy construction and one assignment per pass: 4 threads x 2000 passes x 2
                // give 16000 counts up and as many down, all on one shared count.
                third = another;
                EXPECT_EQ(AskObject(third).second, Type::Cleanup);
            }
        });
    }
    // Drops the main thread's copy while the workers are still copying, so the last copy may go on
    // any thread.
    owned = Object{};
    for (std::thread& thread : threads) {
        thread.join();
    }
    GC(Release);
    EXPECT_EQ(released, std::vector<void*>{object});
}

} // namespace
