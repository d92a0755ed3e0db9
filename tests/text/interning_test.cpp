// Text handed to the stand-in engine: constant text interned once per start, run-time text and
// off-main-thread text always fresh, and the caches freed at the scene-level exit.
#include "internal/cleanup/cleanup.h"
#include "internal/gdextension/exports.h"
#include "internal/pointers/pointers.h"
#include "internal/strings/strings.h"
#include "internal/threadsafe/threadcheck.h"
#include "testing.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using namespace gd::String;
using fakeengine::testing::Session;
using gd::strings::InternalString;
using gd::strings::InternalStringName;

class Interning : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
        gd::threadsafe::RecordMainThread();
        gd::cleanup::RunCleanups();
    }
    void TearDown() override {
        gd::cleanup::RunCleanups();
        gd::pointers::ReleaseAll();
        gd::threadsafe::ForgetMainThread();
        EXPECT_TRUE(session.leaks().empty()) << testing::PrintToString(session.leaks());
        EXPECT_TRUE(session.failures().empty()) << testing::PrintToString(session.failures());
    }

    static Name NameOf(const Unicode& text) { return As<Name>(text); }

    Session session;
};

TEST_F(Interning, TheSameLiteralAsksTheEngineOnce) {
    const auto first = InternalStringName(NameOf(From("physics_process"_text)));
    const auto second = InternalStringName(NameOf(From(Literal("physics_process"))));
    EXPECT_EQ(first.sentinal, 0u);
    EXPECT_EQ(first.revision, 0u);
    EXPECT_NE(first.checksum[0], 0u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(gd::strings::CachedStringNames(), 1u);
    const auto string = InternalString(From("res://level.tscn"_text));
    EXPECT_EQ(string, InternalString(From("res://level.tscn"_text)));
    EXPECT_EQ(gd::strings::CachedStrings(), 1u);
}

TEST_F(Interning, RunTimeTextIsNeverCached) {
    (void)InternalStringName(NameOf(From("ready"_text)));
    const std::string built = std::string("rea") + "dy";
    const auto fresh = InternalStringName(NameOf(From(built)));
    EXPECT_NE(fresh.revision, 0u);
    const auto again = InternalStringName(NameOf(From(built)));
    EXPECT_NE(again, fresh);
    EXPECT_NE(again.revision, 0u);
    // Appending makes run-time text even from two literals.
    const auto joined = InternalString(Append(From("a"_text), From("b"_text)));
    EXPECT_NE(joined.revision, 0u);
    EXPECT_EQ(gd::strings::CachedStringNames(), 1u);
    EXPECT_EQ(gd::strings::CachedStrings(), 0u);
}

TEST_F(Interning, NothingIsInternedOffTheMainThread) {
    gd::strings::StringNameHandle handle;
    std::thread other([&] { handle = InternalStringName(NameOf(From("process"_text))); });
    other.join();
    EXPECT_NE(handle.revision, 0u);
    EXPECT_EQ(gd::strings::CachedStringNames(), 0u);
}

TEST_F(Interning, CachesAreClearedAtExitAndMadeAnew) {
    (void)InternalStringName(NameOf(From("input"_text)));
    (void)InternalString(From("input"_text));
    EXPECT_EQ(gd::strings::CachedStringNames(), 1u);
    gd::cleanup::RunCleanups();
    EXPECT_EQ(gd::strings::CachedStringNames(), 0u);
    EXPECT_EQ(gd::strings::CachedStrings(), 0u);
    EXPECT_TRUE(session.leaks().empty());
    const auto anew = InternalStringName(NameOf(From("input"_text)));
    EXPECT_EQ(anew.sentinal, 0u);
    EXPECT_EQ(gd::strings::CachedStringNames(), 1u);
    EXPECT_EQ(gd::cleanup::Cleanups().size(), 1u);
}

} // namespace
