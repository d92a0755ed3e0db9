// The stand-in engine loaded in-process for each container test, with leaks and engine-side
// failures (out-of-bounds element access, wrong-type reads, double destroys) checked at the end.
#pragma once

#include "internal/abort.h"
#include "internal/cleanup/cleanup.h"
#include "internal/gdextension/exports.h"
#include "internal/pointers/pointers.h"
#include "internal/threadsafe/threadcheck.h"
#include "testing.h"

#include <gtest/gtest.h>
#include <string>

namespace containers_test {

class EngineTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
        gd::threadsafe::RecordMainThread();
        gd::cleanup::RunCleanups();
    }
    void TearDown() override {
        gd::pointers::ReleaseAll();
        gd::cleanup::RunCleanups();
        gd::threadsafe::ForgetMainThread();
        EXPECT_TRUE(session.leaks().empty()) << testing::PrintToString(session.leaks());
        EXPECT_TRUE(session.failures().empty()) << testing::PrintToString(session.failures());
    }

    // Engine values alive in the stand-in right now.
    std::size_t EngineValues() { return session.engine().values.live_count(); }

    // Runs the per-frame sweep of the value-handle tables `count` times, with an allocation
    // before each so every sweep really runs.
    void Sweep(int count) {
        struct SweepTag;
        using Marker = gd::pointers::Handle<SweepTag, 1>;
        for (int i = 0; i < count; ++i) {
            gd::pointers::Let<Marker>({1});
            gd::pointers::Cycle();
        }
    }

    fakeengine::testing::Session session;
};

// The message of the abort `call` raises, or "" when it returns.
template <typename F>
std::string AbortOf(F&& call) {
    try {
        call();
    } catch (const gd::Abort& abort) {
        return abort.what();
    }
    return "";
}

} // namespace containers_test
