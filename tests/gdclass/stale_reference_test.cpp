// References to an object that has gone: whatever kind of reference leads to it and however it
// went, every use as receiver or argument aborts with the invalid-reference report and nothing
// reaches the engine; copies of a game value's own reference never read the value's memory.
#include "classdb/Node/Node.h"
#include "classdb/Node3D/Node3D.h"
#include "engine_test.h"
#include "internal/base/abort.h"
#include "internal/classcall.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdreference/callback_scope.h"
#include "internal/linking/linking.h"
#include "internal/ring/ring.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace stale_reference_cases {
namespace {

using gd::gdclass::Describe;
namespace gdref = gd::gdreference;

class Sentry : public gd::gdclass::Extension<Sentry, gd::Node3D> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Sentry>("TestSentry", "Node3D").Done();
    }
};

// Keeps a copy of another game value's reference, walked by every keep-alive pass.
class Watcher : public gd::gdclass::Extension<Watcher, gd::Node3D> {
public:
    gd::Node3D target;
    static gd::gdclass::ClassDescription describe() {
        return Describe<Watcher>("TestWatcher", "Node3D").Keep(&Watcher::target).Done();
    }
};

enum class Kind { Owned, Borrowed, PinnedCopy, Raw };
enum class Way { EngineFree, LibraryFree, QueuedFree };

const char* NameOf(Kind kind) {
    switch (kind) {
    case Kind::Owned:
        return "owned";
    case Kind::Borrowed:
        return "borrowed";
    case Kind::PinnedCopy:
        return "pinned copy";
    case Kind::Raw:
        return "raw";
    }
    return "?";
}
const char* NameOf(Way way) {
    switch (way) {
    case Way::EngineFree:
        return "engine free";
    case Way::LibraryFree:
        return "library free in the same callback";
    case Way::QueuedFree:
        return "queued free in a later frame";
    }
    return "?";
}

class StaleReferences : public gdclass_test::EngineTest<::testing::Test> {
protected:
    void BeforeLevels() override { gd::linking::Install(); }
    void SetUp() override {
        StartEngine();
        gd::gdclass::InstallCallbacks();
        ASSERT_TRUE(gd::gdclass::Register<Sentry>().ok());
        ASSERT_TRUE(gd::gdclass::Register<Watcher>().ok());
        session.start();
    }
    void TearDown() override {
        gd::gdclass::UnregisterAll();
        StopEngine();
    }

    // Each use aborts with the invalid-reference report; `what` names the case.
    void ExpectEveryUseAborts(const gd::Node& gone, const std::string& what) {
        const gd::Node witness(
            gd::internal::PointerWithOwnershipTransferredToLibrary(Construct(U"Node"), false));
        const std::vector<std::pair<const char*, std::function<void()>>> uses = {
            {"receiver, with a result", [&] { (void)gone.get_child_count(false); }},
            {"receiver, buffered", [&] { gone.set_process(true); }},
            {"argument", [&] { witness.remove_child(gone); }},
            {"argument handed to the engine", [&] { witness.add_child(gone); }},
        };
        EXPECT_TRUE(gone.is_null()) << what;
        for (const auto& [use, call] : uses) {
            try {
                call();
                gd::ring::FlushBeforeCall();
                ADD_FAILURE() << what << ", " << use << ": no abort";
            } catch (const gd::Abort& abort) {
                EXPECT_EQ(std::string(abort.what()), gd::internal::kInvalidReference)
                    << what << ", " << use;
            }
        }
        EXPECT_EQ(witness.get_child_count(false), 0) << what;
        gd::internal::ObjectFree(gd::internal::ReferenceOf(witness));
        ASSERT_TRUE(session.failures().empty()) << what << ": " << session.failures().front();
    }
};

TEST_F(StaleReferences, EveryKindOfReferenceAbortsHoweverItsObjectWent) {
    for (const Kind kind : {Kind::Owned, Kind::Borrowed, Kind::PinnedCopy, Kind::Raw}) {
        for (const Way way : {Way::EngineFree, Way::LibraryFree, Way::QueuedFree}) {
            const std::string what = std::string(NameOf(kind)) + " x " + NameOf(way);
            const bool game = kind == Kind::PinnedCopy;
            fakeengine::Object* object = Construct(game ? U"TestSentry" : U"Node");
            ASSERT_NE(object, nullptr) << what;
            gd::Node reference;
            // The callback in which the library took hold of the object.
            {
                const gdref::CallbackScope callback;
                switch (kind) {
                case Kind::Owned:
                    reference = gd::Node(
                        gd::internal::PointerWithOwnershipTransferredToLibrary(object, false));
                    break;
                case Kind::Borrowed:
                    reference = gd::Node(gdref::LetObject(object));
                    break;
                case Kind::PinnedCopy: {
                    auto* value = static_cast<Sentry*>(
                        gd::internal::ExtensionInstanceLookup(object).instance);
                    ASSERT_NE(value, nullptr) << what;
                    reference = value->Super();
                    break;
                }
                case Kind::Raw:
                    reference = gd::Node(gdref::RawObject(object));
                    break;
                }
                ASSERT_FALSE(reference.is_null()) << what;
                (void)reference.get_child_count(false);
                if (way == Way::LibraryFree) {
                    // Another holder frees it; the reference was trusted in this callback.
                    if (kind == Kind::Owned) {
                        gd::internal::ObjectFree(gd::internal::ReferenceOf(reference));
                    } else {
                        gd::internal::Free(object);
                    }
                    ExpectEveryUseAborts(reference, what);
                    continue;
                }
            }
            if (way == Way::EngineFree) {
                Destroy(object);
            } else {
                gd::Node(gdref::LetObject(object)).queue_free();
                gd::ring::FlushBeforeCall();
                session.frame();
            }
            ASSERT_FALSE(session.engine().objects.alive(object)) << what;
            ExpectEveryUseAborts(reference, what);
        }
    }
}

TEST_F(StaleReferences, CopiesOfAValuesOwnReferenceGoNullWhenTheLibraryEndsTheValue) {
    auto value = std::make_unique<Sentry>();
    const gd::Node3D copy = value->Super();
    const gd::Node as_node(value->AsObject());
    ASSERT_FALSE(copy.is_null());
    void* object = gdref::GetObject(gd::internal::ReferenceOf(copy));
    value.reset();
    // The object waits for the next drain, but the pairing is over at once.
    EXPECT_TRUE(session.engine().objects.alive(object));
    ExpectEveryUseAborts(copy, "copy of an ended value");
    ExpectEveryUseAborts(as_node, "object of an ended value");
    session.frame();
    EXPECT_FALSE(session.engine().objects.alive(object));
    ExpectEveryUseAborts(copy, "copy of an ended value, after its free");
}

TEST_F(StaleReferences, TheKeepAlivePassWalksACopyWhoseValueTheEngineFreed) {
    fakeengine::Object* watcher_object = Construct(U"TestWatcher");
    fakeengine::Object* sentry_object = Construct(U"TestSentry");
    auto* watcher =
        static_cast<Watcher*>(gd::internal::ExtensionInstanceLookup(watcher_object).instance);
    auto* sentry =
        static_cast<Sentry*>(gd::internal::ExtensionInstanceLookup(sentry_object).instance);
    ASSERT_NE(watcher, nullptr);
    ASSERT_NE(sentry, nullptr);
    watcher->target = sentry->Super();
    session.frames(2);
    EXPECT_FALSE(watcher->target.is_null());
    Destroy(sentry_object);
    // Walked, marked and swept with its value gone: nothing of the value is read.
    session.frames(3);
    EXPECT_TRUE(watcher->target.is_null());
    ExpectEveryUseAborts(watcher->target, "held copy");
    Destroy(watcher_object);
}

} // namespace
} // namespace stale_reference_cases
