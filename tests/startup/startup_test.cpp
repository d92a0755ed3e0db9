// Start-up against the stand-in engine: the order of levels, the main coroutine's steps, frames,
// shutdown, an escaping abort, the editor, and the argument stripping.
#include "internal/base/abort.h"
#include "internal/cleanup/cleanup.h"
#include "internal/gdextension/adapters.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/engine_calls.h"
#include "internal/gdextension/exports.h"
#include "internal/gdreference/gdreference.h"
#include "internal/linking/linking.h"
#include "internal/pointers/pointers.h"
#include "internal/threadsafe/threadcheck.h"
#include "startup/mode.h"
#include "startup/startup.h"
#include "testing.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace gd::startup;

std::vector<std::string> events;

void Note(std::string event) {
    events.push_back(std::move(event));
}

// Puts steps that only log in place of the real ones, so the link hook links nothing; a test that
// needs working wrappers calls LinkAsTheLibraryDoes afterwards.
void InstallRecordingHooks() {
    Hooks& hooks = GetHooks();
    hooks.link = [](std::int32_t level) { Note("link " + std::to_string(level)); };
    hooks.drainDeferred = [] { Note("deferred"); };
    hooks.keepAlive = [] { Note("keep-alive"); };
    hooks.registerGame = [] {
        // The suffix appears only once a main thread has been recorded, so a plain "game classes"
        // shows that registration ran before that.
        Note(std::string("game classes") + (gd::threadsafe::IsMainThread() ? " on main" : ""));
    };
    hooks.registerMainLoop = [] { Note("main loop class"); };
    hooks.unlink = [] { Note("unlink"); };
}

// For tests whose start-up reaches the wrappers (the editor test, the release of owned
// objects): the recorded steps link as the library does.
void LinkAsTheLibraryDoes() {
    // Overwrites two of the hooks that InstallRecordingHooks sets, so it has to come after it;
    // SetUp has already run when a test body calls this.
    Hooks& hooks = GetHooks();
    hooks.link = [](std::int32_t level) {
        Note("link " + std::to_string(level));
        gd::linking::Init(level);
    };
    hooks.unlink = [] {
        Note("unlink");
        gd::linking::Unlink();
    };
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This state is shared by the whole process, so it is cleared before a test as well as
        // after: tests outside this fixture may have touched it.
        ResetForTesting();
        gd::gdextension::ResetForTesting();
        gd::threadsafe::ForgetMainThread();
        InstallHandlers();
        InstallRecordingHooks();
        // Cleared last, so a test's log holds nothing from the set-up itself.
        events.clear();
    }
    // The engine's table goes too: it names functions of the session just ended, which a later
    // test in this program (the build step's error report) would otherwise call.
    void TearDown() override {
        ResetForTesting();
        gd::gdextension::ResetForTesting();
        gd::threadsafe::ForgetMainThread();
    }

    static fakeengine::Options Headless(bool editor = false) {
        fakeengine::Options options;
        options.editor = editor;
        return options;
    }
    // The start-up's levels run with what they write to standard error set aside.
    static void InitializeQuietly(fakeengine::testing::Session& session) {
        // The captured text is thrown away; a test that checks it captures around initialize
        // itself, as EngineLoadedRunInOrder does.
        testing::internal::CaptureStderr();
        session.initialize();
        testing::internal::GetCapturedStderr();
    }
    // The engine's shutdown and unload, after which it must have seen no misuse.
    static void ShutDown(fakeengine::testing::Session& session) {
        session.finish();
        session.deinitialize();
        session.unload();
        // Read after the unload, so misuse during any of the three steps above counts.
        EXPECT_TRUE(session.failures().empty()) << testing::PrintToString(session.failures());
    }
};

TEST(Arguments, OnlyExactEngineFlagsAreStripped) {
    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> kept;
    };
    // Flags go wherever they stand, even first, and each repeat goes too, while the rest keep
    // their order. In the first case five arguments become two; a flag with a value, a longer word
    // or a mere prefix stays.
    const Case cases[] = {
        {{"game", "--headless", "-race", "--headless", "level=1"}, {"game", "level=1"}},
        {{"--headless", "game"}, {"game"}},
        {{"game", "--headless=yes", "-racer", "--head"},
         {"game", "--headless=yes", "-racer", "--head"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.given;
        StripEngineArguments(arguments);
        EXPECT_EQ(arguments, c.kept);
    }
}

TEST_F(StartupTest, TheCoreLevelCachesTheOSValuesTheThreadTestReads) {
    fakeengine::testing::Session session(Headless());
    ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
    EXPECT_EQ(gd::gdextension::OS, nullptr) << "loading alone caches nothing";
    InitializeQuietly(session);
    // The fixture's link hook only logs, so these values cannot have come from it: the core level
    // has to fetch them by itself.
    EXPECT_NE(gd::gdextension::OS, nullptr);
    EXPECT_NE(gd::gdextension::OS_get_thread_caller_id, nullptr);
    EXPECT_NE(gd::gdextension::OS_get_main_thread_id, nullptr);
    EXPECT_TRUE(gd::gdextension::gd_thread_is_main()) << "the stand-in runs on this thread";
    ShutDown(session);
}

TEST_F(StartupTest, EngineLoadedRunInOrder) {
    StartupFunctions().push_back([] { Note("startup function"); });
    PostStartupFunctions().push_back([] { Note("post-startup function"); });
    // Clean-ups run last booked first: A, B, C here come out as C, B, A at shutdown.
    gd::cleanup::RegisterCleanup([] { Note("cleanup A"); });
    gd::cleanup::RegisterCleanup([] { Note("cleanup B"); });
    gd::cleanup::RegisterCleanup([] { Note("cleanup C"); });
    // Set before initialize, because the start-up strips this list in place; two of the five
    // entries are gone afterwards.
    Arguments() = {"engine", "--headless", "-race", "--path", "x"};

    fakeengine::testing::Session session(Headless());
    ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
    testing::internal::CaptureStderr();
    session.initialize();
    const std::string startupErrors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"engine", "--path", "x"}));
    EXPECT_NE(startupErrors.find(std::string(11, '\n')), std::string::npos) << startupErrors;
    // The main function has run its loading steps and now waits for the first frame to resume it.
    EXPECT_EQ(MainCoroutineState(), MainState::Suspended);
    // The log is compared whole, so a repeated or extra step fails as surely as a wrong order. All
    // three levels link before the startup function or any game registration runs.
    EXPECT_EQ(events, (std::vector<std::string>{"link 0", "link 1", "link 2", "startup function",
                                                "game classes", "main loop class",
                                                "post-startup function"}))
        << "before the first frame no call counts as a main-thread call";

    events.clear();
    session.start();
    session.frames(2);
    // start drains the deferred calls once, then each of the two frames drains them and runs
    // keep-alive: 1 + 2 * 2 = 5 notes.
    EXPECT_EQ(events, (std::vector<std::string>{"deferred", "deferred", "keep-alive", "deferred",
                                                "keep-alive"}));
    EXPECT_TRUE(gd::threadsafe::IsMainThread()) << "the first frame records the main thread";

    events.clear();
    session.finish();
    session.deinitialize();
    EXPECT_EQ(MainCoroutineState(), MainState::Finished)
        << "shutdown lets the main function return";
    // Unlinking comes after the clean-ups, so they still run with the links in place.
    EXPECT_EQ(events, (std::vector<std::string>{"cleanup C", "cleanup B", "cleanup A", "unlink"}));
    session.unload();
    // The streamed text is evaluated only when the check fails, which is when the list has a first
    // entry; the next line relies on the same.
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
    EXPECT_TRUE(session.leaks().empty()) << session.leaks().front();
}

TEST_F(StartupTest, SceneLevelStartAndExitHappenOnce) {
    int startups = 0;
    static int* counter;
    // The lambda captures nothing and reaches this run's count through the static pointer, so the
    // pointer is set before the function is listed.
    counter = &startups;
    StartupFunctions().push_back([] { ++*counter; });
    int cleanups = 0;
    static int* cleanupCounter;
    cleanupCounter = &cleanups;
    gd::cleanup::RegisterCleanup([] { ++*cleanupCounter; });

    fakeengine::testing::Session session(Headless());
    ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
    testing::internal::CaptureStderr();
    session.initialize();
    // Delivers the scene level a second time; the start-up list and the class registration must
    // not run again.
    session.call_initialize(2);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(startups, 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "game classes"), 1);
    session.start();
    session.frames(1);
    session.finish();
    session.deinitialize();
    // The same for the exit: a repeated scene level must neither rerun the clean-ups nor unlink
    // twice.
    session.call_deinitialize(2);
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "unlink"), 1);
    session.unload();
}

// A library loaded again in the same process (an engine reloading its extensions, or a second
// engine): the second load runs its start-up list, its main function and, at its exit, the
// clean-ups booked during it, as the first did.
TEST_F(StartupTest, ALoadAfterAnExitRunsItsLevelsAfresh) {
    static int cleanups = 0;
    // The static's initialiser runs once per process, so this assignment is what resets the count
    // if the test is repeated.
    cleanups = 0;
    for (int load = 1; load <= 2; ++load) {
        // Without this the second pass would count the registration of the first load too and find
        // two.
        events.clear();
        fakeengine::testing::Session session(Headless());
        ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
        InitializeQuietly(session);
        EXPECT_EQ(std::count_if(
                      events.begin(), events.end(),
                      [](const std::string& event) { return event.starts_with("game classes"); }),
                  1)
            << "load " << load << ": " << testing::PrintToString(events);
        gd::cleanup::RegisterCleanup([] { ++cleanups; });
        session.start();
        session.frames(1);
        ShutDown(session);
        // One clean-up is booked per load, so the totals are 1 and then 2; a second load that ran
        // the first one's clean-up again would reach 3.
        EXPECT_EQ(cleanups, load) << "the clean-up booked in load " << load;
    }
}

TEST_F(StartupTest, AbortEscapingMainIsReportedAndTheEngineGoesOn) {
    // Thrown from inside the main function, at a point where the startup functions have already
    // run.
    GetHooks().registerGame = [] { throw gd::Abort("class registration broke"); };
    fakeengine::testing::Session session(Headless());
    ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    session.initialize();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Compared whole: standard output carries the message and a newline and nothing else.
    EXPECT_EQ(out, "class registration broke\n");
    EXPECT_GT(err.size(), 11u) << "the stack follows on standard error";
    EXPECT_EQ(MainCoroutineState(), MainState::Finished);
    session.start();
    session.frames(3);
    // Keep-alive still comes once for each of the three frames, so the per-frame work does not
    // depend on a living main function.
    EXPECT_EQ(std::count(events.begin(), events.end(), "keep-alive"), 3);
    ShutDown(session);
}

TEST_F(StartupTest, EditorStopsTheMainFunctionAtTheFirstFrame) {
    GetHooks().editorSetup = [] { Note("editor set-up"); };
    // Answers in place of the engine, whose own hint is out of reach here because the link hook
    // only logs.
    GetHooks().isEditorHint = [] { return true; };
    fakeengine::testing::Session session(Headless(true));
    ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
    InitializeQuietly(session);
    EXPECT_EQ(MainCoroutineState(), MainState::Suspended);
    events.clear();
    // No frames call is needed: start alone resumes the main function, which runs the editor
    // set-up and ends.
    session.start();
    EXPECT_EQ(events, (std::vector<std::string>{"deferred", "editor set-up"}));
    EXPECT_EQ(MainCoroutineState(), MainState::Finished) << "stopped, never to run again";
    // A further frame must cope with a main function that has ended; ShutDown then checks that the
    // engine saw no misuse.
    session.frames(1);
    ShutDown(session);
}

TEST_F(StartupTest, EngineEditorHintIsAskedWhenNoHookAnswers) {
    LinkAsTheLibraryDoes();
    GetHooks().editorSetup = [] { Note("editor set-up"); };
    fakeengine::testing::Session session(Headless(true));
    ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
    InitializeQuietly(session);
    session.start();
    // No hook answers for the editor here, so the set-up can have run only because the engine's
    // own hint said so.
    EXPECT_EQ(std::count(events.begin(), events.end(), "editor set-up"), 1);
    EXPECT_EQ(MainCoroutineState(), MainState::Finished);
    ShutDown(session);
}

TEST_F(StartupTest, MainFunctionThatReturnsAtOnceLeavesNothingToResume) {
    // A game whose loading step yields nothing: host-like modes set before the engine starts.
    class Immediate final : public Mode {
    public:
        void Start() override { Note("start"); }
        void Scene() override { Note("scene"); }
        void Rendering(const std::function<bool(float)>&) override {}
    };
    // The mode has to be in place before initialize, since the main function runs inside it;
    // SetMode takes over the object.
    SetMode(std::make_unique<Immediate>());
    fakeengine::testing::Session session(Headless());
    ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
    InitializeQuietly(session);
    // Rendering returns without waiting for a frame, so the function is finished already, where
    // the usual mode would leave it Suspended.
    EXPECT_EQ(MainCoroutineState(), MainState::Finished);
    EXPECT_NE(std::find(events.begin(), events.end(), "scene"), events.end());
    // The frame and the shutdown still have to pass with no coroutine left to resume.
    session.start();
    session.frames(1);
    session.finish();
    session.deinitialize();
    session.unload();
}

} // namespace

namespace {

// What the rendering consumer was handed, kept outside the test because that lambda captures
// nothing.
std::vector<float> frameTimes;

TEST_F(StartupTest, FrameDrivenRenderingHandsEachFrameTimeUntilDeclined) {
    frameTimes.clear();
    GetHooks().registerFrameMainLoop = [] { Note("frame main loop class"); };
    GetHooks().registerGame = [] {
        // Called from within the main function, which stays in this call until the consumer
        // returns false; only then is "rendering over" noted.
        CurrentMode()->Rendering([](float delta) {
            frameTimes.push_back(delta);
            // True after the first time received and false after the second, so the consumer takes
            // exactly two.
            return frameTimes.size() < 2;
        });
        Note("rendering over");
    };
    testing::internal::CaptureStderr();
    // No engine session is behind this test, so the levels are entered by hand, the core level
    // before the scene level.
    OnInit(0);
    OnInit(2);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(events.back(), "frame main loop class");
    FrameLoopInitialize();
    // The first frame's time is not handed on: 0.25 is dropped, 0.5 gives the consumer one entry
    // and the loop continues, 0.75 gives it two and the result turns true.
    EXPECT_FALSE(FrameLoopProcess(0.25f));
    EXPECT_TRUE(frameTimes.empty());
    EXPECT_FALSE(FrameLoopProcess(0.5f));
    EXPECT_TRUE(FrameLoopProcess(0.75f)) << "the consumer declined: the engine's loop ends";
    EXPECT_EQ(frameTimes, (std::vector<float>{0.5f, 0.75f}));
    // The physics step does not report the end, even after the consumer has declined.
    EXPECT_FALSE(FrameLoopPhysicsProcess(0.1f));
    FrameLoopFinalize();
    EXPECT_NE(std::find(events.begin(), events.end(), "rendering over"), events.end());
    EXPECT_NE(std::count(events.begin(), events.end(), "keep-alive"), 0);
}

} // namespace

namespace {

// Global so that the keep-alive hook, which captures nothing, can mark it as used on each frame.
gd::gdreference::Object kept;

TEST_F(StartupTest, OwnedObjectsReleasedByTheSweepAndAtShutdown) {
    LinkAsTheLibraryDoes();
    // Using the object is what saves it from the sweep; the dropped one below gets no such call.
    GetHooks().keepAlive = [] { gd::gdreference::UseObject(&kept); };
    fakeengine::testing::Session session(Headless());
    ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
    InitializeQuietly(session);
    session.start();
    const fakeengine::ClassInfo* refCounted = session.engine().find_class("RefCounted");
    ASSERT_NE(refCounted, nullptr);
    void* dropped = session.engine().objects.create(refCounted);
    void* held = session.engine().objects.create(refCounted);
    // The ids are taken while both objects live. Later checks go by id, since the raw pointer to a
    // released object must not be used.
    const std::uint64_t droppedID = gd::gdextension::calls::ObjectID(dropped);
    const std::uint64_t heldID = gd::gdextension::calls::ObjectID(held);
    gd::gdreference::OwnObject(dropped, nullptr);
    kept = gd::gdreference::OwnObject(held, nullptr);
    // The frame in which an object becomes owned does not release it; the second frame without use
    // does. The held one lasts through all five frames.
    session.frames(1);
    EXPECT_NE(gd::gdextension::calls::ObjectFromID(droppedID), nullptr) << "survives its own frame";
    session.frames(1);
    EXPECT_EQ(gd::gdextension::calls::ObjectFromID(droppedID), nullptr)
        << "released after a frame without use";
    session.frames(3);
    EXPECT_NE(gd::gdextension::calls::ObjectFromID(heldID), nullptr) << "kept alive while used";
    session.finish();
    session.deinitialize();
    // The global outlives the test, so it is emptied here and no longer names an object from the
    // session that has ended.
    kept = gd::gdreference::Object{};
    const std::vector<std::string> leaks = session.leaks();
    // The first entry is read only if the check fails, so an empty list is never indexed.
    EXPECT_TRUE(leaks.empty()) << "shutdown releases what the library still owns: "
                               << leaks.front();
    session.unload();
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
}

} // namespace

namespace {

// A tag of its own makes Pinned a distinct handle type, apart from the handles of other code.
struct ShutdownTag {};
using Pinned = gd::pointers::Handle<ShutdownTag, 1>;
// Counts calls of the destroy function, which captures nothing and so needs a global; the test
// sets it back to 0.
int destroyedAtShutdown = 0;

TEST_F(StartupTest, ShutdownReleasesEveryValueLeftPinnedOnesIncluded) {
    destroyedAtShutdown = 0;
    fakeengine::testing::Session session(Headless());
    ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
    InitializeQuietly(session);
    session.start();
    const auto destroy = [](const std::uint64_t*) noexcept { ++destroyedAtShutdown; };
    // Value 1 is pinned and its handle kept, while the handle of value 2 below is dropped at once.
    // Neither is released by hand, so a count of 2 means that shutdown destroyed both.
    const Pinned pinned = gd::pointers::Pin(gd::pointers::New<Pinned>({1}, destroy));
    gd::pointers::New<Pinned>({2}, destroy);
    session.frames(1);
    // Dropping the handle and passing one frame destroy neither value, so both are still there for
    // shutdown to release.
    EXPECT_EQ(destroyedAtShutdown, 0);
    session.finish();
    session.deinitialize();
    EXPECT_EQ(destroyedAtShutdown, 2);
    // The copy held here outlives its value, and Bad must recognise it as stale: pinning lasts no
    // longer than the shutdown.
    EXPECT_TRUE(gd::pointers::Bad(pinned));
    session.unload();
}

} // namespace
