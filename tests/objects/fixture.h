// A stand-in engine loaded in-process for each object test, with leaks and engine failures
// checked at the end, and helpers to make and free engine objects by class name.
#pragma once

#include "internal/abort.h"
#include "internal/cleanup/cleanup.h"
#include "internal/convert/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/gdextension/host.h"
#include "internal/gdreference/gdreference.h"
#include "internal/pointers/pointers.h"
#include "internal/threadsafe/threadcheck.h"
#include "testing.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

class ObjectTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
        gd::threadsafe::RecordMainThread();
        gd::cleanup::RunCleanups();
        // What start-up installs at the core level, which these tests do not run.
        gd::gdreference::SetEngine({&IdOf, &Lookup});
    }
    void TearDown() override {
        gd::pointers::ReleaseAll();
        gd::cleanup::RunCleanups();
        gd::threadsafe::ForgetMainThread();
        EXPECT_TRUE(session.leaks().empty()) << testing::PrintToString(session.leaks());
        EXPECT_TRUE(session.failures().empty()) << testing::PrintToString(session.failures());
    }

    static void* Make(std::string_view class_name) {
        namespace gdx = gd::gdextension;
        gdx::StringName name = gdx::Host.Strings.Intern.UTF8(class_name);
        void* object = gdx::Host.Objects.Make(name);
        gd::convert::DestroyNative(gd::Type::StringName, &name);
        return object;
    }
    static std::uint64_t IdOf(const void* object) {
        gd::gdextension::ObjectID id{};
        gd::gdextension::Host.Objects.ID.Get(const_cast<void*>(object), &id);
        return static_cast<std::uint64_t>(id);
    }
    static void* Lookup(std::uint64_t id) { return gd::gdextension::Host.Objects.Lookup(id); }
    static void Free(void* object) { gd::gdextension::Host.Objects.Unsafe.Free(object); }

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
