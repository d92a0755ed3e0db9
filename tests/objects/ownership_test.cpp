// Ownership across the boundary: hand-over to the library and to the engine, Free and ObjectFree,
// reference-counted objects, the trace, the sweep and frees made off the main thread.
#include "fixture.h"
#include "internal/classcall.h"
#include "variant/Callable/Callable.h"

#include <cstdlib>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

namespace gdx = gd::gdextension;
using gd::internal::ObjectFree;
using gd::internal::PointerWithOwnershipTransferredToGodot;
using gd::internal::PointerWithOwnershipTransferredToLibrary;

class Ownership : public ObjectTest {
protected:
    void TearDown() override {
        gd::internal::ExtensionInstanceLibraryOnly = nullptr;
        ObjectTest::TearDown();
    }

    static bool Alive(std::uint64_t id) { return Lookup(id) != nullptr; }
    // The library's release, not the fixture's plain destroy.
    static void Release(void* object) { gd::internal::Free(object); }

    // The engine's reference count of a RefCounted, through its own method.
    static std::int64_t Count(void* object) {
        gdx::StringName klass = gdx::Host.Strings.Intern.UTF8("RefCounted");
        gdx::StringName method = gdx::Host.Strings.Intern.UTF8("get_reference_count");
        const gdx::MethodForClass bind = gdx::Host.Objects.Method.Lookup(klass, method, 3905245786);
        gd::convert::DestroyNative(gd::Type::StringName, &klass);
        gd::convert::DestroyNative(gd::Type::StringName, &method);
        std::int64_t count = 0;
        gdx::gd_ptrcall_fn_addr()(const_cast<void*>(static_cast<const void*>(bind)), object,
                                  nullptr, &count);
        return count;
    }
};

TEST_F(Ownership, NullPointersAndReferencesDoNothing) {
    Release(nullptr);
    EXPECT_TRUE(PointerWithOwnershipTransferredToLibrary(nullptr).IsZero());
    static int asked = 0;
    gd::internal::ExtensionInstanceLibraryOnly = [](gdx::ObjectPtr, bool, const std::source_location&) {
        ++asked;
        return static_cast<const gd::gdreference::Object*>(nullptr);
    };
    EXPECT_EQ(PointerWithOwnershipTransferredToGodot(gd::gdreference::Object{}), nullptr);
    EXPECT_EQ(asked, 0) << "the null reference consulted class registration";
}

TEST_F(Ownership, FreeDestroysAPlainObjectAndDropsOneReferenceOfACountedOne) {
    void* node = Make("Node");
    const std::uint64_t node_id = IdOf(node);
    Release(node);
    EXPECT_FALSE(Alive(node_id));

    void* counted = Make("RefCounted");
    const std::uint64_t counted_id = IdOf(counted);
    ASSERT_EQ(Count(counted), 1);
    // A second holder: Free gives up exactly one reference and leaves the object alive.
    gdx::StringName klass = gdx::Host.Strings.Intern.UTF8("RefCounted");
    gdx::StringName method = gdx::Host.Strings.Intern.UTF8("reference");
    const gdx::MethodForClass reference =
        gdx::Host.Objects.Method.Lookup(klass, method, 2240911060);
    gd::convert::DestroyNative(gd::Type::StringName, &klass);
    gd::convert::DestroyNative(gd::Type::StringName, &method);
    gdx::Bool ignored = 0;
    gdx::gd_ptrcall_fn_addr()(const_cast<void*>(static_cast<const void*>(reference)), counted,
                              nullptr, &ignored);
    ASSERT_EQ(Count(counted), 2);
    Release(counted);
    EXPECT_TRUE(Alive(counted_id));
    EXPECT_EQ(Count(counted), 1);
    Release(counted);
    EXPECT_FALSE(Alive(counted_id));
}

TEST_F(Ownership, ObjectFreeReleasesOwnedReferencesOnly) {
    void* borrowed = Make("Node");
    ObjectFree(gd::gdreference::LetObject(borrowed));
    EXPECT_TRUE(Alive(IdOf(borrowed)));
    Release(borrowed);

    void* owned = Make("Node");
    const std::uint64_t id = IdOf(owned);
    const gd::gdreference::Object reference = PointerWithOwnershipTransferredToLibrary(owned);
    ObjectFree(reference);
    EXPECT_FALSE(Alive(id));
    // The released reference reads as null; the sweep finds nothing left to release.
    gd::gdreference::Barrier();
    EXPECT_EQ(gd::gdreference::GetObject(reference), nullptr);
    gd::gdreference::GC(&Release);
}

TEST_F(Ownership, AnOwnedObjectUnusedForAFrameIsReleasedUnlessGivenToTheEngine) {
    void* idle = Make("Node");
    void* given = Make("Node");
    const std::uint64_t idle_id = IdOf(idle);
    const std::uint64_t given_id = IdOf(given);
    (void)PointerWithOwnershipTransferredToLibrary(idle);
    const gd::gdreference::Object given_ref = PointerWithOwnershipTransferredToLibrary(given);
    EXPECT_EQ(PointerWithOwnershipTransferredToGodot(given_ref), given);
    gd::gdreference::GC(&Release); // the frame they were made in
    gd::gdreference::GC(&Release);
    EXPECT_FALSE(Alive(idle_id));
    EXPECT_TRUE(Alive(given_id));
    // Copies held after the hand-over find the object by its id.
    EXPECT_EQ(gd::gdreference::GetObject(given_ref), given);
    Release(given);
}

TEST_F(Ownership, BorrowedReferencesMayNotBeGivenToTheEngine) {
    void* node = Make("Node");
    const gd::gdreference::Object borrowed = gd::gdreference::LetObject(node);
    EXPECT_EQ(AbortOf([&] { (void)PointerWithOwnershipTransferredToGodot(borrowed); }),
              gd::internal::kIllegalTransfer);
    EXPECT_EQ(gd::gdreference::GetObject(borrowed), node);
    // The wrappers' hand-over passes what the engine owns already.
    EXPECT_EQ(gd::internal::GiveToEngine(borrowed), node);
    Release(node);
}

gd::gdreference::Object instance_reference;
void* instance_object = nullptr;
std::vector<bool> switches;

const gd::gdreference::Object* LibraryOnly(gdx::ObjectPtr object, bool library_only,
                                          const std::source_location&) {
    if (object != instance_object) {
        return nullptr;
    }
    switches.push_back(library_only);
    return &instance_reference;
}

TEST_F(Ownership, AGameClassInstanceKeepsItsOwnReferenceAcrossHandOvers) {
    instance_object = Make("Node");
    instance_reference = gd::gdreference::LetObject(instance_object);
    gd::internal::ExtensionInstanceLibraryOnly = &LibraryOnly;
    const gd::gdreference::Object taken = PointerWithOwnershipTransferredToLibrary(instance_object);
    EXPECT_EQ(taken.sentinel, instance_reference.sentinel);
    EXPECT_EQ(taken.assigned.objectID, instance_reference.assigned.objectID);
    const gd::gdreference::Object owned = gd::gdreference::OwnObject(instance_object, [](void*) {});
    EXPECT_EQ(PointerWithOwnershipTransferredToGodot(owned), instance_object);
    EXPECT_EQ(switches, (std::vector<bool>{true, false}));
    Release(instance_object);
    instance_reference = {};
    gd::gdreference::GC([](void*) {});
}

TEST_F(Ownership, AFreeOffTheMainThreadWaitsForTheMainThread) {
    void* node = Make("Node");
    const std::uint64_t id = IdOf(node);
    std::thread([node] { Release(node); }).join();
    EXPECT_TRUE(Alive(id));
    gd::Callable::Cycle();
    EXPECT_FALSE(Alive(id));

    // An object the engine deleted meanwhile is left alone.
    void* gone = Make("Node");
    std::thread([gone] { Release(gone); }).join();
    Release(gone);
    gd::Callable::Cycle();
}

// GDDEBUG is read when the library starts, so it is set before the fixture starts it.
class FreeTrace : public Ownership {
protected:
    void SetUp() override {
        ::setenv("GDDEBUG", "ownership,free", 1);
        Ownership::SetUp();
    }
    void TearDown() override {
        Ownership::TearDown();
        ::unsetenv("GDDEBUG");
    }
};

TEST_F(FreeTrace, TheFreeTraceNamesTheClassAfterTwoSpaces) {
    void* node = Make("Node");
    const auto pointer = std::to_string(reinterpret_cast<std::uintptr_t>(node));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Release(node);
    const std::string traced = testing::internal::GetCapturedStderr();
    const std::string written = testing::internal::GetCapturedStdout();
    EXPECT_NE(traced.find("FREE  Node\n"), std::string::npos) << traced;
    // The pointer comes first, on a line of its own.
    EXPECT_EQ(written.rfind(pointer + "\n", 0), 0u) << written;
}

// The third line of the trace: the caller's code address, then the file and line it handed in
// and "true", or "? 0 false" when no position came with the free.
TEST_F(FreeTrace, TheTraceNamesTheCallersFileAndLineOrSaysThereIsNone) {
    const std::string this_file = std::source_location::current().file_name();
    struct Case {
        const char* what;
        void (*free)(void* object);
        std::string file; // empty: no position at all
        long line;        // 0: any line past the first
        bool deferred;    // the free is asked for off the main thread
    };
    using gd::internal::Free;
    const Case cases[] = {
        {"a call from code", [](void* p) { Free(p); }, this_file, __LINE__, false},
        {"a free asked for on another thread", [](void* p) { Free(p); }, this_file, __LINE__, true},
        {"the owned references' release", &gd::internal::ReleaseOwned, "classcall.cpp", 0, false},
        {"an empty position", [](void* p) { Free(p, std::source_location{}); }, "", 0, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        void* node = Make("Node");
        const std::uint64_t id = IdOf(node);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        if (each.deferred) {
            std::thread([&] { each.free(node); }).join();
            gd::Callable::Cycle();
        } else {
            each.free(node);
        }
        (void)testing::internal::GetCapturedStderr();
        const std::string written = testing::internal::GetCapturedStdout();
        ASSERT_FALSE(Alive(id));
        // The last line: "<address> <file> <line> <found>".
        const std::size_t end = written.rfind('\n');
        ASSERT_NE(end, std::string::npos) << written;
        const std::size_t start = written.rfind('\n', end - 1);
        ASSERT_NE(start, std::string::npos) << written;
        std::istringstream line(written.substr(start + 1, end - start - 1));
        unsigned long long address = 0;
        std::string file;
        long number = -1;
        std::string found;
        ASSERT_TRUE(line >> address >> file >> number >> found) << written;
        EXPECT_NE(address, 0u) << written;
        if (each.file.empty()) {
            EXPECT_EQ(file, "?");
            EXPECT_EQ(number, 0);
            EXPECT_EQ(found, "false");
        } else {
            EXPECT_TRUE(std::string_view(file).ends_with(each.file)) << file;
            if (each.line != 0) {
                EXPECT_EQ(number, each.line);
            } else {
                EXPECT_GT(number, 0);
            }
            EXPECT_EQ(found, "true");
        }
    }
}

// The setting belongs to one start: run after the trace test in one program, this start reads
// the variable again and traces nothing.
class FreeTraceOff : public Ownership {};

TEST_F(FreeTraceOff, WithoutTheVariableAFreeTracesNothing) {
    if (std::getenv("GDDEBUG") != nullptr) {
        GTEST_SKIP() << "GDDEBUG is set for this run";
    }
    void* node = Make("Node");
    testing::internal::CaptureStderr();
    Release(node);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("FREE"), std::string::npos);
}

} // namespace
