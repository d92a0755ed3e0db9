// Shared test support: the stand-in engine loaded in-process around each test, with leaks and
// engine-side failures checked at the end, and the message of an abort as a plain string.
#pragma once

#include "internal/base/abort.h"
#include "internal/cleanup/cleanup.h"
#include "internal/gdextension/exports.h"
#include "internal/pointers/pointers.h"
#include "internal/threadsafe/threadcheck.h"
#include "testing.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>

namespace support {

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

// The library's entry run against a fresh stand-in engine, with this thread as the main one and
// the clean-ups of an earlier start run.
inline void StartLibrary(fakeengine::testing::Session& session) {
    ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
    gd::threadsafe::RecordMainThread();
    gd::cleanup::RunCleanups();
}

// Every value handle released and every clean-up run before the stand-in's leak and misuse
// records are read.
inline void StopLibrary(fakeengine::testing::Session& session) {
    gd::pointers::ReleaseAll();
    gd::cleanup::RunCleanups();
    gd::threadsafe::ForgetMainThread();
    EXPECT_TRUE(session.leaks().empty()) << ::testing::PrintToString(session.leaks());
    EXPECT_TRUE(session.failures().empty()) << ::testing::PrintToString(session.failures());
}

// A stand-in engine a test can stop and load again with options of its own; `AfterLoad` and
// `BeforeFinish` add what a fixture needs around the library's start and stop.
class ReloadableEngine : public ::testing::Test {
protected:
    void SetUp() override { Load(fakeengine::Options{}); }
    void TearDown() override { Finish(); }

    void Load(fakeengine::Options options) {
        session = std::make_unique<fakeengine::testing::Session>(std::move(options));
        StartLibrary(*session);
        if (!HasFatalFailure()) {
            AfterLoad();
        }
    }
    void Finish() {
        if (!session) {
            return;
        }
        BeforeFinish();
        StopLibrary(*session);
        session.reset();
    }
    virtual void AfterLoad() {}
    virtual void BeforeFinish() {}

    std::unique_ptr<fakeengine::testing::Session> session;
};

class EngineSession : public ::testing::Test {
protected:
    explicit EngineSession(fakeengine::Options options = {}) : session(std::move(options)) {}

    void SetUp() override { StartLibrary(session); }
    void TearDown() override { StopLibrary(session); }

    fakeengine::testing::Session session;
};

} // namespace support
