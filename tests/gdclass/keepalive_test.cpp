// The keep-alive pass against the stand-in engine: owned references held by live game values, in
// any container and through cycles, survive the per-frame sweep; once the value is freed they are
// released, each exactly once.
#include "engine_test.h"
#include "internal/gdclass/gdclass.h"
#include "internal/classcall.h"
#include "internal/cleanup/cleanup.h"
#include "internal/gdclass/keepalive.h"
#include "internal/gdreference/gdreference.h"
#include "internal/variant.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keepalive_cases {
namespace {

using gd::gdclass::Describe;
// An engine reference as every engine-class wrapper holds one: the four-word object reference in
// its own storage.
struct Ref {
    Ref() = default;
    explicit Ref(gd::gdreference::Object from) : reference(std::move(from)) {}
    gd::gdreference::Object AsObject() const noexcept { return reference; }
    gd::gdreference::Object reference;
};

// A reference reached only through what it gives, marked through a copy.
class Handle {
public:
    explicit Handle(gd::gdreference::Object from) : hidden_(std::move(from)) {}
    gd::gdreference::Object AsObject() const noexcept { return hidden_; }

private:
    gd::gdreference::Object hidden_;
};

// An engine-class wrapper whose class has an engine method named like its four words, as
// RefCounted's "reference" hides the member: the pass reaches the words through ReferenceOf.
struct Wrapped : gd::internal::EngineObject {
    Wrapped() = default;
    explicit Wrapped(gd::gdreference::Object from) : EngineObject(std::move(from)) {}
    int reference() const { return 0; }
};
static_assert(gd::gdclass::WrappedReference<Wrapped>);

struct EngineNode {};

// A plain record that walks itself; it may point back to itself or to a partner record.
struct Loadout {
    Ref part;
    Loadout* next = nullptr;
    void KeepAlive(gd::gdclass::KeepAlivePass& pass) const {
        gd::gdclass::WalkAll(pass, part, next);
    }
};

class Depot : public gd::gdclass::Extension<Depot, EngineNode> {
public:
    Depot() { last = this; }
    inline static Depot* last = nullptr;

    std::int64_t count = 0; // nothing to walk
    Ref single;
    std::vector<Ref> list;
    std::map<std::string, Ref> by_name;
    std::optional<Ref> maybe;
    std::shared_ptr<Ref> shared;
    std::vector<Handle> handles;
    Loadout* loadout = nullptr;
    Depot* partner = nullptr; // another game value, walked with its own members
    std::vector<Wrapped> wrapped;

    static gd::gdclass::ClassDescription describe() {
        return Describe<Depot>("KeepDepot", "Node")
            .Property("Count", &Depot::count)
            .Keep(&Depot::single)
            .Keep(&Depot::list)
            .Keep(&Depot::by_name)
            .Keep(&Depot::maybe)
            .Keep(&Depot::shared)
            .Keep(&Depot::handles)
            .Keep(&Depot::loadout)
            .Keep(&Depot::partner)
            .Keep(&Depot::wrapped)
            .Done();
    }
};

class Plain : public gd::gdclass::Extension<Plain, EngineNode> {
public:
    std::int64_t count = 0;
    static gd::gdclass::ClassDescription describe() {
        return Describe<Plain>("KeepPlain", "Node").Property("Count", &Plain::count).Done();
    }
};

// References in members the description does not name: the held ones link themselves to the
// value, the plain one is reached by nothing.
class Stage : public gd::gdclass::Extension<Stage, EngineNode> {
public:
    Stage() { last = this; }
    inline static Stage* last = nullptr;

    gd::gdclass::Held<Ref> scene{this};
    gd::gdclass::Held<std::vector<Ref>> props{this};
    Ref forgotten;
    std::int64_t count = 0;

    static gd::gdclass::ClassDescription describe() {
        return Describe<Stage>("KeepStage", "Node").Property("Count", &Stage::count).Done();
    }
};

// A record a dynamic value holds, walking itself; it may lead on to another dynamic value.
struct Crate {
    Ref part;
    gd::Any next;
    void KeepAlive(gd::gdclass::KeepAlivePass& pass) const {
        gd::gdclass::WalkAll(pass, part, next);
    }
};

// Dynamic values holding references in lists, maps and records: one member the description
// names, one that links itself to its value.
class Locker : public gd::gdclass::Extension<Locker, EngineNode> {
public:
    Locker() { last = this; }
    inline static Locker* last = nullptr;

    gd::Any stored;
    gd::gdclass::Held<gd::Any> held{this};

    static gd::gdclass::ClassDescription describe() {
        return Describe<Locker>("KeepLocker", "Node").Keep(&Locker::stored).Done();
    }
};

static_assert(!gd::gdclass::HoldsReferences<std::vector<std::map<int, std::string>>>());
static_assert(gd::gdclass::HoldsReferences<std::map<int, std::vector<Ref>>>());
static_assert(gd::gdclass::HoldsReferences<Loadout*>());

class KeepAlive : public gdclass_test::EngineTest<::testing::Test> {
protected:
    void SetUp() override {
        StartEngine();
        gd::gdclass::InstallCallbacks();
        // Owned references are pooled, and swept, on the main thread.
        gd::threadsafe::RecordMainThread();
        ASSERT_TRUE(gd::gdclass::Register<Depot>().ok());
        ASSERT_TRUE(gd::gdclass::Register<Plain>().ok());
        ASSERT_TRUE(gd::gdclass::Register<Stage>().ok());
        ASSERT_TRUE(gd::gdclass::Register<Locker>().ok());
    }
    void TearDown() override {
        gd::gdclass::UnregisterAll();
        StopEngine();
    }

    // A fresh engine object the library owns, released by the sweep unless used.
    Ref Owned(std::u32string_view class_name, std::uint64_t& id) {
        fakeengine::Object* object = Construct(class_name);
        id = object->id;
        return Ref(gd::gdreference::OwnObject(object, nullptr));
    }
    bool Alive(std::uint64_t id) { return session.engine().objects.find(id) != nullptr; }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            gd::startup::OnEveryFrame();
        }
    }
};

TEST_F(KeepAlive, ReferencesInEveryKindOfMemberSurviveTheSweepWhileTheValueLives) {
    fakeengine::Object* depot_object = Construct(U"KeepDepot");
    Depot* depot = Depot::last;
    ASSERT_NE(depot, nullptr);

    std::vector<std::uint64_t> ids(8);
    depot->single = Owned(U"Node", ids[0]);
    depot->list.push_back(Owned(U"Node", ids[1]));
    depot->by_name["east"] = Owned(U"Node", ids[2]);
    depot->maybe = Owned(U"Node", ids[3]);
    depot->shared = std::make_shared<Ref>(Owned(U"Node", ids[4]));
    // Two records pointing at each other, and a chain deeper than one level through them.
    Loadout first{Owned(U"Node", ids[5])};
    Loadout second{Owned(U"Node", ids[6]), &first};
    first.next = &second;
    depot->loadout = &first;
    depot->handles.emplace_back(Owned(U"Node", ids[7]).reference);
    std::uint64_t loose = 0;
    Ref unheld = Owned(U"Node", loose);

    Frames(4);
    for (const std::uint64_t id : ids) {
        EXPECT_TRUE(Alive(id)) << "object " << id << " was released while reachable";
    }
    EXPECT_FALSE(Alive(loose)) << "a reference no game value reaches is released";

    // Emptied members no longer protect their objects.
    depot->list.clear();
    depot->maybe.reset();
    Frames(2);
    EXPECT_FALSE(Alive(ids[1]));
    EXPECT_FALSE(Alive(ids[3]));
    EXPECT_TRUE(Alive(ids[0]));

    Destroy(depot_object);
    Frames(2);
    for (const std::uint64_t id : ids) {
        EXPECT_FALSE(Alive(id)) << "object " << id << " outlived its game value";
    }
}

// Freeing roots out of order moves the last root into the freed slot: the moved one must still
// be found when it is freed in turn, and the one left must still be walked.
TEST_F(KeepAlive, RootsFreedInAnyOrderLeaveTheRestWalked) {
    fakeengine::Object* first = Construct(U"KeepDepot");
    fakeengine::Object* middle = Construct(U"KeepDepot");
    Depot* kept = Depot::last;
    fakeengine::Object* last = Construct(U"KeepDepot");
    std::uint64_t id = 0;
    kept->single = Owned(U"Node", id);
    EXPECT_EQ(gd::gdclass::KeepAliveRootCount(), 3u);

    Destroy(first);
    Destroy(last);
    EXPECT_EQ(gd::gdclass::KeepAliveRootCount(), 1u);
    Frames(3);
    EXPECT_TRUE(Alive(id));

    Destroy(middle);
    EXPECT_EQ(gd::gdclass::KeepAliveRootCount(), 0u);
    Frames(2);
    EXPECT_FALSE(Alive(id));
}

TEST_F(KeepAlive, OnlyValuesWithMembersToWalkAreRootsAndAPartnerIsWalkedThroughItsPointer) {
    fakeengine::Object* plain = Construct(U"KeepPlain");
    EXPECT_EQ(gd::gdclass::KeepAliveRootCount(), 0u);
    fakeengine::Object* one_object = Construct(U"KeepDepot");
    Depot* one = Depot::last;
    fakeengine::Object* two_object = Construct(U"KeepDepot");
    Depot* two = Depot::last;
    EXPECT_EQ(gd::gdclass::KeepAliveRootCount(), 2u);
    // Engine objects lead back to their game values, as the casts to game classes need.
    const gd::internal::ExtensionInstance found = gd::internal::ExtensionInstanceLookup(two_object);
    EXPECT_EQ(found.instance, two);
    EXPECT_EQ(found.class_name, "KeepDepot");
    EXPECT_EQ(gd::internal::ExtensionInstanceLookup(plain).class_name, "KeepPlain");

    // Each points at the other: the pass stops at values it has walked already.
    one->partner = two;
    two->partner = one;
    std::uint64_t id = 0;
    two->single = Owned(U"Node", id);
    Frames(3);
    EXPECT_TRUE(Alive(id));

    // With `two` freed, `one` must not reach through its stale pointer: clear it first, as
    // game code does when a partner goes.
    one->partner = nullptr;
    Destroy(two_object);
    EXPECT_EQ(gd::gdclass::KeepAliveRootCount(), 1u);
    Frames(2);
    EXPECT_FALSE(Alive(id));
    Destroy(one_object);
    Destroy(plain);
    EXPECT_EQ(gd::gdclass::KeepAliveRootCount(), 0u);
}

TEST_F(KeepAlive, AReferenceCountedMemberIsReleasedOnceWhenItsValueIsFreed) {
    fakeengine::Object* depot_object = Construct(U"KeepDepot");
    std::uint64_t id = 0;
    Depot::last->single = Owned(U"RefCounted", id);
    Depot::last->list.push_back(Depot::last->single); // a second holder of the same reference
    Frames(3);
    ASSERT_TRUE(Alive(id));
    // The free drops the value; the sweep alone releases the object, once (the stand-in fails
    // the test on a second release).
    Destroy(depot_object);
    Frames(3);
    EXPECT_FALSE(Alive(id));
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
}

TEST_F(KeepAlive, AHeldNodeTheEngineDeletedIsNotKeptAndItsRecordGoesBack) {
    fakeengine::Object* depot_object = Construct(U"KeepDepot");
    Depot* depot = Depot::last;
    std::uint64_t kept = 0;
    std::uint64_t deleted = 0;
    depot->single = Owned(U"Node", kept);
    depot->list.push_back(Owned(U"Node", deleted));
    Frames(2);
    const std::size_t pooled = gd::gdreference::PooledCount();
    ASSERT_TRUE(Alive(deleted));

    // The engine frees a node the library still holds: the pass must ask, not trust the record.
    Destroy(session.engine().objects.find(deleted));
    Frames(2);
    EXPECT_EQ(gd::gdreference::PooledCount(), pooled - 1) << "the gone node's record was kept";
    EXPECT_EQ(gd::gdreference::GetObject(depot->list.front().reference), nullptr);
    EXPECT_TRUE(Alive(kept));

    // Used by game code earlier in the frame, then reached by the pass: kept, as by either alone.
    gd::gdreference::UseObject(&depot->single.reference);
    Frames(3);
    EXPECT_TRUE(Alive(kept));
    Destroy(depot_object);
    Frames(2);
    EXPECT_FALSE(Alive(kept));
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
}

// The pass's answers name the pass that wrote them in a small count that comes round: an answer
// written many passes ago, its slot untouched since, must not read as this pass's once the count
// comes back to it. Each object is asked about once, then its reference is parked (kept by game
// code's own use, which asks the engine directly) and handed back to the value after one more pass
// than the last, its object deleted just before: the pass must ask the engine again and let the
// record go that frame, whichever number of passes lies between.
TEST_F(KeepAlive, AnAnswerFromManyPassesAgoNeverStandsForAnObjectDeletedSince) {
    fakeengine::Object* depot_object = Construct(U"KeepDepot");
    Depot* depot = Depot::last;
    constexpr std::size_t kObjects = 600;
    std::vector<std::uint64_t> ids(kObjects);
    for (std::uint64_t& id : ids) {
        depot->list.push_back(Owned(U"Node", id));
    }
    // The first pass trusts references made in its epoch; the second asks about every object.
    Frames(2);
    std::vector<Ref> parked = std::move(depot->list);
    depot->list.clear();
    depot->list.reserve(kObjects);
    const std::size_t pooled = gd::gdreference::PooledCount();
    for (std::size_t index = 0; index < kObjects; ++index) {
        for (std::size_t later = index + 1; later < kObjects; ++later) {
            gd::gdreference::UseObject(&parked[later].reference);
        }
        Destroy(session.engine().objects.find(ids[index]));
        depot->list.push_back(parked[index]);
        parked[index] = Ref{};
        Frames(1);
        const bool released = gd::gdreference::PooledCount() == pooled - index - 1;
        EXPECT_TRUE(released) << "a deleted object's record was kept " << index + 1
                              << " passes after its answer";
        EXPECT_EQ(gd::gdreference::GetObject(depot->list.back().reference), nullptr);
        if (!released) {
            break;
        }
    }
    depot->list.clear();
    parked.clear();
    for (const std::uint64_t id : ids) {
        if (fakeengine::Object* left = session.engine().objects.find(id)) {
            Destroy(left);
        }
    }
    Destroy(depot_object);
    Frames(2);
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
}

// Many more objects than the pass keeps answers for, each held twice over (a copy sharing its
// record and a reference of its own): a later object's answer must never stand for an earlier
// one's, whichever of them the engine deleted, and each of them is settled again on the next pass.
TEST_F(KeepAlive, ManyHeldObjectsSomeDeletedKeepExactlyTheLiveOnes) {
    fakeengine::Object* depot_object = Construct(U"KeepDepot");
    Depot* depot = Depot::last;
    constexpr std::size_t kObjects = 10000;
    std::vector<std::uint64_t> ids(kObjects);
    depot->list.reserve(kObjects);
    for (std::uint64_t& id : ids) {
        depot->list.push_back(Owned(U"Node", id));
    }
    for (std::size_t index = 0; index < kObjects; ++index) {
        const gd::gdreference::Object& first = depot->list[index].reference;
        depot->handles.emplace_back(first);
        depot->wrapped.emplace_back(gd::gdreference::OwnObject(first.assigned.inEngine, nullptr));
    }
    Frames(2);
    const std::size_t pooled = gd::gdreference::PooledCount();
    // Deleted in runs and singly, so a slot's objects are mixed alive and gone.
    std::vector<bool> deleted(kObjects, false);
    std::size_t gone = 0;
    for (std::size_t index = 0; index < kObjects; ++index) {
        if (index % 7 == 3 || (index / 500) % 3 == 1) {
            deleted[index] = true;
            ++gone;
            Destroy(session.engine().objects.find(ids[index]));
        }
    }
    Frames(2);
    // Two records each: the list's, shared with its handle, and the wrapped reference's own.
    EXPECT_EQ(gd::gdreference::PooledCount(), pooled - 2 * gone);
    std::size_t wrong = 0;
    for (std::size_t index = 0; index < kObjects; ++index) {
        const bool alive = Alive(ids[index]);
        const bool found = gd::gdreference::GetObject(depot->list[index].reference) != nullptr;
        if (alive == deleted[index] || found == deleted[index]) {
            ADD_FAILURE() << "object " << index << (deleted[index] ? " was deleted" : " lives")
                          << " but reads as " << (found ? "found" : "gone");
            if (++wrong == 5) {
                break;
            }
        }
    }
    Destroy(depot_object);
    Frames(2);
    EXPECT_EQ(gd::gdreference::PooledCount(), pooled - 2 * kObjects);
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
}

// Many values each hold a reference of their own to one object, through every way a member
// reaches its reference: the engine is asked about the object once a pass, and its answer must
// hold for that pass alone and for that object alone.
TEST_F(KeepAlive, OwnReferencesToOneObjectInManyValuesStayWhileItLivesAndGoWithIt) {
    enum class Kind { Stored, Wrapped, Copied };
    struct Holder {
        bool shared; // the object the engine deletes, else the one that stays
        Kind kind;
    };
    struct Case {
        const char* name;
        std::vector<Holder> holders;
    };
    const std::vector<Case> cases = {
        {"one holder", {{true, Kind::Stored}}},
        {"the two objects interleaved",
         {{true, Kind::Stored}, {false, Kind::Stored}, {true, Kind::Wrapped},
          {false, Kind::Copied}, {true, Kind::Copied}}},
        {"the staying object first",
         {{false, Kind::Wrapped}, {true, Kind::Wrapped}, {true, Kind::Stored},
          {false, Kind::Stored}, {true, Kind::Wrapped}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fakeengine::Object* shared = Construct(U"Node");
        fakeengine::Object* staying = Construct(U"Node");
        const std::uint64_t shared_id = shared->id;
        const std::uint64_t staying_id = staying->id;
        std::vector<fakeengine::Object*> values;
        std::vector<gd::gdreference::Object> held; // what each value holds, read back below
        std::size_t shared_holders = 0;
        for (const Holder& holder : test.holders) {
            values.push_back(Construct(U"KeepDepot"));
            Depot* depot = Depot::last;
            gd::gdreference::Object own =
                gd::gdreference::OwnObject(holder.shared ? shared : staying, nullptr);
            held.push_back(own);
            shared_holders += holder.shared ? 1 : 0;
            switch (holder.kind) {
            case Kind::Stored:
                depot->single = Ref(own);
                break;
            case Kind::Wrapped:
                depot->wrapped.emplace_back(own);
                break;
            case Kind::Copied:
                depot->handles.emplace_back(own);
                break;
            }
        }
        const std::size_t pooled = gd::gdreference::PooledCount();
        Frames(3);
        ASSERT_TRUE(Alive(shared_id));
        ASSERT_TRUE(Alive(staying_id));
        EXPECT_EQ(gd::gdreference::PooledCount(), pooled) << "a live object's record was released";

        // Every holder of the deleted object lets its record go on the next frames; the answer
        // of the passes before, when it lived, no longer counts.
        Destroy(shared);
        Frames(2);
        EXPECT_EQ(gd::gdreference::PooledCount(), pooled - shared_holders);
        for (std::size_t index = 0; index < held.size(); ++index) {
            void* const found = gd::gdreference::GetObject(held[index]);
            EXPECT_EQ(found == nullptr, test.holders[index].shared) << "holder " << index;
        }
        EXPECT_TRUE(Alive(staying_id));

        held.clear();
        for (fakeengine::Object* value : values) {
            Destroy(value);
        }
        Frames(2);
        EXPECT_EQ(gd::gdreference::PooledCount(), pooled - test.holders.size());
        // The sweep released the staying object with its last holder; held by none, it is the
        // test's to free.
        if (shared_holders == test.holders.size()) {
            Destroy(staying);
        }
        EXPECT_FALSE(Alive(staying_id));
        EXPECT_TRUE(session.failures().empty()) << session.failures().front();
    }
}

TEST_F(KeepAlive, TracesRootsAndFramesWhenAskedFor) {
    ::setenv("GDDEBUG", "ownership,keepalive", 1);
    gd::cleanup::ReadEnvironment();
    fakeengine::Object* one = Construct(U"KeepDepot");
    fakeengine::Object* two = Construct(U"KeepDepot");
    ::testing::internal::CaptureStderr();
    gd::gdclass::KeepReachableInstancesAlive();
    const std::string two_roots = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(two_roots, "[keepalive] root: KeepDepot keepalive=true\n"
                         "[keepalive] root: KeepDepot keepalive=true\n"
                         "[keepalive] === frame: 2 roots ===\n");
    Destroy(one);
    Destroy(two);
    ::testing::internal::CaptureStderr();
    gd::gdclass::KeepReachableInstancesAlive();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[keepalive] === frame: 0 roots ===\n");

    // The switch is one setting read at start-up: unset alone it still traces until the library
    // reads its environment again, and then it is silent.
    ::unsetenv("GDDEBUG");
    ::testing::internal::CaptureStderr();
    gd::gdclass::KeepReachableInstancesAlive();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[keepalive] === frame: 0 roots ===\n");
    gd::cleanup::ReadEnvironment();
    ::testing::internal::CaptureStderr();
    gd::gdclass::KeepReachableInstancesAlive();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A value, made by the engine or by library code, keeps what its held members hold without a
// description naming them; a member neither described nor held keeps nothing.
TEST_F(KeepAlive, HeldMembersAreWalkedWithoutADescription) {
    fakeengine::Object* stage_object = Construct(U"KeepStage");
    Stage* stage = Stage::last;
    EXPECT_EQ(gd::gdclass::KeepAliveRootCount(), 1u) << "a root by its held members";
    std::uint64_t scene = 0;
    std::uint64_t prop = 0;
    std::uint64_t forgotten = 0;
    stage->scene = Owned(U"Node", scene);
    stage->props->push_back(Owned(U"Node", prop));
    stage->forgotten = Owned(U"Node", forgotten);

    std::uint64_t loose_scene = 0;
    auto loose = std::make_unique<Stage>(); // never paired with an engine object
    loose->scene = Owned(U"Node", loose_scene);
    EXPECT_EQ(gd::gdclass::KeepAliveRootCount(), 2u);

    Frames(4);
    EXPECT_TRUE(Alive(scene));
    EXPECT_TRUE(Alive(prop));
    EXPECT_TRUE(Alive(loose_scene));
    EXPECT_FALSE(Alive(forgotten)) << "nothing reaches a plain member";

    loose.reset();
    Destroy(stage_object);
    EXPECT_EQ(gd::gdclass::KeepAliveRootCount(), 0u);
    Frames(2);
    EXPECT_FALSE(Alive(scene));
    EXPECT_FALSE(Alive(prop));
    EXPECT_FALSE(Alive(loose_scene));
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
}

// Whatever a dynamic member holds, every reference reachable inside it keeps its object for as
// long as the member's value lives, and the value's end lets the objects go.
TEST_F(KeepAlive, ReferencesInsideADynamicMemberSurviveWhileTheValueLives) {
    struct Case {
        const char* name;
        gd::Any (*make)(std::vector<Ref> parts);
    };
    const std::vector<Case> cases = {
        {"list", [](std::vector<Ref> parts) { return gd::Any::New(std::move(parts)); }},
        {"map",
         [](std::vector<Ref> parts) {
             return gd::Any::New(
                 std::map<std::string, Ref>{{"a", parts[0]}, {"b", parts[1]}, {"c", parts[2]}});
         }},
        {"records",
         [](std::vector<Ref> parts) {
             return gd::Any::New(
                 Crate{parts[0], gd::Any::New(Crate{parts[1], gd::Any::New(parts[2])})});
         }},
        {"shared record",
         [](std::vector<Ref> parts) {
             auto crate = std::make_shared<Crate>(
                 Crate{parts[0], gd::Any::New(std::vector<Ref>{parts[1], parts[2]})});
             return gd::Any::New(std::move(crate));
         }},
        {"dynamic values in a list",
         [](std::vector<Ref> parts) {
             return gd::Any::New(std::vector<gd::Any>{
                 gd::Any::New(parts[0]), gd::Any::New(std::vector<Ref>{parts[1]}),
                 gd::Any::New(std::map<std::int64_t, std::optional<Ref>>{{7, parts[2]}})});
         }},
    };
    for (const Case& test : cases) {
        for (const bool described : {true, false}) {
            SCOPED_TRACE(std::string(test.name) + (described ? ", described" : ", held"));
            fakeengine::Object* locker_object = Construct(U"KeepLocker");
            Locker* locker = Locker::last;
            std::vector<std::uint64_t> ids(3);
            std::vector<Ref> parts;
            for (std::uint64_t& id : ids) {
                parts.push_back(Owned(U"Node", id));
            }
            (described ? locker->stored : *locker->held) = test.make(std::move(parts));
            Frames(8);
            for (const std::uint64_t id : ids) {
                EXPECT_TRUE(Alive(id)) << "object " << id << " was released while reachable";
            }
            Destroy(locker_object);
            Frames(2);
            for (const std::uint64_t id : ids) {
                EXPECT_FALSE(Alive(id)) << "object " << id << " outlived its game value";
            }
        }
    }
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
}

// A record that reaches itself again through a dynamic value is walked once a pass, and what it
// holds goes once the member lets go of it.
TEST_F(KeepAlive, ARecordReachingItselfThroughADynamicValueIsWalkedOnce) {
    fakeengine::Object* locker_object = Construct(U"KeepLocker");
    Locker* locker = Locker::last;
    std::uint64_t id = 0;
    auto crate = std::make_shared<Crate>(Crate{Owned(U"Node", id), {}});
    crate->next = gd::Any::New(std::vector<gd::Any>{gd::Any::New(crate)});
    locker->stored = gd::Any::New(crate);
    Frames(4);
    EXPECT_TRUE(Alive(id));

    locker->stored = gd::Any{};
    Frames(2);
    EXPECT_FALSE(Alive(id)) << "a cleared member keeps nothing";
    crate->next = gd::Any{}; // the cycle is the test's own to break
    Destroy(locker_object);
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
}

} // namespace
} // namespace keepalive_cases
