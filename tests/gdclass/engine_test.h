// The engine session the class-registration tests share: fresh start-up state, the library
// loaded and taken through the levels, and no misuse or leak allowed at the end.
#pragma once

#include "core/classdb.h"
#include "core/variant_ops.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/linking/linking.h"
#include "internal/threadsafe/threadcheck.h"
#include "startup/startup.h"
#include "support/object_calls.h"
#include "testing.h"

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gdclass_test {

// The engine's warning lines, in order.
inline std::vector<std::string> WarningsOf(const fakeengine::testing::Session& session) {
    std::vector<std::string> out;
    for (const fakeengine::LogEntry& entry : session.log()) {
        if (entry.kind == "push_warning") { // the warnings the library raises
            out.push_back(entry.message.empty() ? entry.description : entry.message);
        }
    }
    return out;
}

// A property as the engine should have recorded it.
struct ExpectedProperty {
    const char* name;
    std::uint32_t type;
    const char* class_name;
    std::uint32_t hint;
    const char* hint_string;
    const char* group;
    std::uint32_t usage = 6;
};

// The class's recorded properties are `expected`, in order, with their types, hints and groups.
inline void ExpectProperties(const fakeengine::ExtensionClass& recorded,
                             std::span<const ExpectedProperty> expected) {
    ASSERT_EQ(recorded.properties.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const fakeengine::ExtensionProperty& seen = recorded.properties[i];
        EXPECT_EQ(seen.name, expected[i].name);
        EXPECT_EQ(seen.type, expected[i].type) << seen.name;
        EXPECT_EQ(seen.class_name, expected[i].class_name) << seen.name;
        EXPECT_EQ(seen.hint, expected[i].hint) << seen.name;
        EXPECT_EQ(seen.hint_string, expected[i].hint_string) << seen.name;
        EXPECT_EQ(seen.group, expected[i].group) << seen.name;
        EXPECT_EQ(seen.usage, expected[i].usage) << seen.name;
    }
}

// A signal as the engine should have recorded it.
struct ExpectedSignal {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::uint32_t> types;
};

// The class's recorded signals are `expected`, in order, with their argument names and types.
inline void ExpectSignals(const fakeengine::ExtensionClass& recorded,
                          std::span<const ExpectedSignal> expected) {
    ASSERT_EQ(recorded.signals.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const fakeengine::ExtensionSignal& seen = recorded.signals[i];
        EXPECT_EQ(seen.name, expected[i].name);
        EXPECT_EQ(seen.argument_names, expected[i].arguments) << expected[i].name;
        EXPECT_EQ(seen.argument_types, expected[i].types) << expected[i].name;
    }
}

// A class whose virtual does not have the engine's shape, and the tail its refusal must show.
struct MismatchedVirtual {
    const char* class_name;
    gd::gdclass::ClassDescription description;
    const char* is;
};

// Each registration is refused with the virtual-mismatch message and reaches the engine not at all.
inline void ExpectVirtualsRefused(fakeengine::testing::Session& session,
                                  std::span<MismatchedVirtual> cases) {
    for (MismatchedVirtual& c : cases) {
        const auto result = gd::gdclass::Register(std::move(c.description));
        ASSERT_FALSE(result.ok()) << c.class_name;
        const std::string message = result.error().message();
        EXPECT_EQ(message.rfind(
                      "gdextension.RegisterClass: Method " + std::string(c.class_name) + ".", 0),
                  0u)
            << message;
        EXPECT_NE(message.find(c.is), std::string::npos) << message;
        EXPECT_EQ(session.registered_class(c.class_name), nullptr) << c.class_name;
    }
}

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
        // The wrappers link at the levels as at load: registration waits for that linking.
        if (link_at_levels) {
            gd::linking::Install();
        }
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

    // Calls an Object method of the engine in variant form; the arguments are consumed.
    fakeengine::Variant CallObject(fakeengine::Object* object, const char* method,
                                   std::uint32_t hash, std::vector<fakeengine::Variant> arguments) {
        return object_calls::Call(session.engine(), object, method, hash, std::move(arguments));
    }

    // Engine values for arguments; the caller destroys them (the call helpers do).
    static fakeengine::Variant Integer(std::int64_t value) { return object_calls::Number(value); }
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
    // Cleared by a fixture that runs the levels without the library's linking.
    bool link_at_levels = true;
};

} // namespace gdclass_test
