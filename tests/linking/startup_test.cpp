// Linking driven by the engine's own level calls: linked while the engine starts, forgotten when
// it shuts down, and linked again by the next start.
#include "classdb/OS/OS.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/linking/linking.h"
#include "internal/threadsafe/threadcheck.h"
#include "startup/startup.h"
#include "testing.h"

#include <gtest/gtest.h>

namespace {

// Runs the extension through whole engine sessions and checks that linking follows the level
// calls. The fixture clears the link, startup, extension and main-thread state around each test,
// then installs the startup handlers and linking again. The test loads, initialises, runs one
// frame, deinitialises and unloads, looking at the link state after initialising and again after
// deinitialising.
class LinkingStartup : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        gd::linking::Unlink();
        gd::startup::ResetForTesting();
        gd::gdextension::ResetForTesting();
        gd::threadsafe::ForgetMainThread();
        gd::startup::InstallHandlers();
        gd::linking::Install();
    }
};

TEST_F(LinkingStartup, EachStartLinksAndEachShutdownForgets) {
    // The second pass repeats the whole cycle in the same process, so a link that outlived the
    // shutdown or could not be made again shows up there.
    for (int run = 0; run < 2; ++run) {
        fakeengine::testing::Session session;
        ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
        testing::internal::CaptureStderr();
        session.initialize();
        testing::internal::GetCapturedStderr();
        // Fatal on failure, because the lines below call the engine through linked methods.
        ASSERT_TRUE(gd::linking::Linked()) << "run " << run;
        EXPECT_NE(gd::linking::BuiltinMethod("Array", "size"), nullptr);
        const gd::OS os = gd::OS::singleton();
        EXPECT_EQ(os.get_main_thread_id(), os.get_thread_caller_id());

        session.start();
        session.frames(1);
        session.finish();
        session.deinitialize();
        EXPECT_FALSE(gd::linking::Linked());
        EXPECT_EQ(gd::OS::methods[1].bind, nullptr);
        EXPECT_EQ(gd::linking::BuiltinMethod("Array", "size"), nullptr);
        session.unload();
        EXPECT_TRUE(session.failures().empty()) << testing::PrintToString(session.failures());
        EXPECT_TRUE(session.leaks().empty()) << testing::PrintToString(session.leaks());
        Reset();
    }
}

} // namespace
