// The engine session the class-registration tests share: fresh start-up state, the library
// loaded and taken through the levels, and no misuse or leak allowed at the end.
#pragma once

#include "core/variant_ops.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/threadsafe/threadcheck.h"
#include "startup/startup.h"
#include "testing.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <utility>

namespace gdclass_test {

template <typename TestBase = ::testing::Test>
class EngineTest : public TestBase {
protected:
    explicit EngineTest(fakeengine::Options options = {}) : session(std::move(options)) {}

    // `library_path` is where the engine says the library lies (empty: nowhere).
    void StartEngine(std::string library_path = {}) {
        gd::startup::ResetForTesting();
        gd::gdextension::ResetForTesting();
        gd::threadsafe::ForgetMainThread();
        gd::startup::InstallHandlers();
        ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init, std::move(library_path)));
        BeforeLevels();
        // Start-up writes its newlines to standard error; keep them out of the test log.
        ::testing::internal::CaptureStderr();
        session.initialize();
        ::testing::internal::GetCapturedStderr();
    }

    void StopEngine() {
        session.finish();
        session.deinitialize();
        session.unload();
        EXPECT_TRUE(session.failures().empty()) << session.failures().front();
        EXPECT_TRUE(session.leaks().empty()) << session.leaks().front();
        gd::startup::ResetForTesting();
    }

    // Runs after the library is loaded and before the engine takes it through the levels.
    virtual void BeforeLevels() {}

    fakeengine::Object* Construct(std::u32string_view class_name) {
        namespace fn = gd::gdextension::function;
        void* name = nullptr;
        fakeengine::name_make(&name, class_name);
        void* object = session.template function<fn::classdb_construct_object2>(
            "classdb_construct_object2")(&name);
        session.engine().names.release(static_cast<fakeengine::NameEntry*>(name), "test");
        return static_cast<fakeengine::Object*>(object);
    }

    void Destroy(fakeengine::Object* object) {
        namespace fn = gd::gdextension::function;
        session.template function<fn::object_destroy>("object_destroy")(object);
    }

    // Engine values for arguments; the caller destroys them (the call helpers do).
    static fakeengine::Variant Integer(std::int64_t value) {
        fakeengine::Variant out{};
        fakeengine::variant_set_integer(out, value);
        return out;
    }
    static fakeengine::Variant Real(double value) {
        fakeengine::Variant out{};
        fakeengine::variant_set_real(out, value);
        return out;
    }
    static fakeengine::Variant Name(std::u32string_view text) {
        fakeengine::Variant out{};
        fakeengine::variant_set_name(out, text);
        return out;
    }

    fakeengine::testing::Session session;
};

} // namespace gdclass_test
