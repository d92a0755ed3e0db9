// Object behaviour of the stand-in engine: signals through connect and emit_signal, calls
// deferred to the frame, and the generic property store behind set and get.
#include "support/object_calls.h"
#include "testing.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace gdx = gd::gdextension;
namespace fn = gd::gdextension::function;
using fakeengine::Variant;
using fakeengine::testing::Session;

// What the custom callable saw: how often it ran and the integer in its first argument. A call
// without arguments raises the count but leaves last as it was.
struct Probe {
    int calls = 0;
    std::int64_t last = 0;
};

class FakeEngineObjects : public ::testing::Test {
protected:
    // Brings the engine up to where frames can run, then makes one Node and one custom callable
    // that reports into probe. The callable keeps a bare pointer to probe, which is a fixture
    // member and so outlives it.
    void SetUp() override {
        ASSERT_EQ(session.load_library(GD_TINY_EXTENSION_PATH, "tiny_extension_init"), "");
        session.initialize();
        session.start();
        node = engine().construct(*engine().find_class("Node"), "test");
        gdx::CallableCustomInfo2 info{};
        info.callable_user_data = &probe;
        info.token = &engine().extension;
        // The lambda captures nothing, so it can convert to a plain function pointer; its state
        // arrives through the data pointer instead.
        info.call = [](void* data, const gdx::ConstVariantPtr* arguments, gdx::Int count,
                       gdx::VariantPtr result, gdx::CallError* error) {
            auto* seen = static_cast<Probe*>(data);
            seen->calls++;
            if (count > 0) {
                seen->last = fakeengine::as_variant(arguments[0]).as<std::int64_t>();
            }
            // Zeroing all 24 bytes of the result cell leaves a Nil variant, so the caller reads a
            // defined value and has nothing to release.
            std::memset(result, 0, 24);
            error->type = gdx::call_error::ok;
        };
        // The create function is given only the payload, so the type tag has to be set by hand for
        // callable to be a complete Variant.
        callable.type = fakeengine::CallableType;
        session.function<fn::callable_custom_create2>("callable_custom_create2")(callable.data,
                                                                                 &info);
    }
    // The callable and node are released before the engine is taken down, and the lists are read
    // only after unload. Every test of this fixture therefore also fails on a recorded failure or
    // a leak, without checking for it itself.
    void TearDown() override {
        fakeengine::variant_destroy(callable, "test");
        session.function<fn::object_destroy>("object_destroy")(node);
        session.finish();
        session.deinitialize();
        session.unload();
        EXPECT_TRUE(session.failures().empty()) << session.failures().front();
        EXPECT_TRUE(session.leaks().empty()) << session.leaks().front();
    }
    fakeengine::Engine& engine() { return session.engine(); }

    // Calls an Object method in variant form with the given arguments.
    Variant call(const char* method, std::uint32_t hash, std::vector<Variant> arguments) {
        // The arguments are moved on, so tests build fresh values for each call and do not touch
        // them afterwards.
        return object_calls::Call(engine(), node, method, hash, std::move(arguments));
    }
    static Variant name(std::u32string_view text) { return object_calls::Name(text); }
    static Variant number(std::int64_t value) { return object_calls::Number(value); }
    // Each call gets its own copy, which leaves the fixture's callable intact for TearDown to
    // destroy once.
    Variant callable_copy() {
        Variant copy{};
        fakeengine::variant_copy(copy, callable, "test");
        return copy;
    }

    Session session;
    fakeengine::Object* node = nullptr;
    Probe probe;
    Variant callable{};
};

TEST_F(FakeEngineObjects, SignalsReachTheirConnections) {
    // The trailing number is the connection flags, here none, and a result of 0 means the
    // connection was made.
    EXPECT_EQ(
        call("connect", 1518946055, {name(U"hit"), callable_copy(), number(0)}).as<std::int64_t>(),
        0);
    EXPECT_TRUE(call("is_connected", 768136979, {name(U"hit"), callable_copy()}).as<bool>());
    call("emit_signal", 4047867050, {name(U"hit"), number(5)});
    // Nothing is connected to this signal, so the probe must still show one call with the value 5,
    // not 6. The signal's name is not passed along: the callable's first argument is the number.
    call("emit_signal", 4047867050, {name(U"other"), number(6)});
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.last, 5);
    call("disconnect", 1874754934, {name(U"hit"), callable_copy()});
    // Emitting after the disconnect must leave the count at 1; the value 7 is not seen.
    call("emit_signal", 4047867050, {name(U"hit"), number(7)});
    EXPECT_EQ(probe.calls, 1);
    EXPECT_FALSE(call("is_connected", 768136979, {name(U"hit"), callable_copy()}).as<bool>());
}

TEST_F(FakeEngineObjects, DeferredCallsRunAtTheFrame) {
    void* method = nullptr;
    fakeengine::name_make(&method, U"call_deferred");
    auto deferred = session.function<fn::variant_get_ptr_builtin_method>(
        "variant_get_ptr_builtin_method")(fakeengine::CallableType, &method, 3286317445);
    // The name is needed only for the lookup and is released at once, before the assertion that
    // could end the test early.
    engine().names.release(static_cast<fakeengine::NameEntry*>(method), "test");
    ASSERT_NE(deferred, nullptr);
    Variant argument = number(9);
    const void* arguments[] = {&argument};
    Variant result{};
    // A builtin method takes the bare payload as its base, not the whole Variant, while the
    // arguments are pointers to Variants. The final 1 is the argument count.
    deferred(callable.data, arguments, &result, 1);
    EXPECT_EQ(probe.calls, 0);
    session.frame();
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.last, 9);
    // A second frame shows that the queue was emptied: the call runs once and is not repeated.
    session.frame();
    EXPECT_EQ(probe.calls, 1);
}

TEST_F(FakeEngineObjects, SetAndGetUseThePropertyStore) {
    call("set", 3776071444, {name(U"speed"), number(3)});
    Variant value = call("get", 2760726917, {name(U"speed")});
    EXPECT_EQ(value.type, fakeengine::Int);
    EXPECT_EQ(value.as<std::int64_t>(), 3);
    // A property that was not set reads as Nil and is not an error; a recorded failure would be
    // caught in TearDown.
    Variant missing = call("get", 2760726917, {name(U"nothing")});
    EXPECT_EQ(missing.type, fakeengine::Nil);
}

} // namespace

namespace {

// Needs neither an extension nor initialize, only an engine built from options. The test fills in
// both the full command line and the part after "--", and expects the OS method to return just the
// latter.
TEST(FakeEngineSingletons, UserArgumentsComeFromAfterTheSeparator) {
    fakeengine::Options options;
    options.command_line = {"fakeengine", "--headless", "--", "local", "token=abc"};
    options.user_arguments = {"local", "token=abc"};
    Session session(options);
    fakeengine::Engine& engine = session.engine();
    const fakeengine::MethodBind* bind =
        engine.method_bind("OS", "get_cmdline_user_args", 2981934095, "test");
    ASSERT_NE(bind, nullptr);
    for (const char* singleton : {"OS", "Engine", "ProjectSettings", "ResourceLoader"}) {
        EXPECT_NE(engine.singleton(singleton), nullptr) << singleton;
    }
    fakeengine::Variant result{};
    gdx::CallError error{};
    engine.call(*bind, engine.singleton("OS"), {}, result, error);
    // Asserted because the result's data is read as a packed string array next, which holds only
    // for this type.
    ASSERT_EQ(result.type, fakeengine::PackedStringArray);
    fakeengine::PackedData* data =
        fakeengine::packed_data(fakeengine::PackedStringArray, result.data, "test");
    ASSERT_EQ(data->size(), 2u);
    EXPECT_EQ(fakeengine::string_text(data->at(0), "test"), U"local");
    EXPECT_EQ(fakeengine::string_text(data->at(1), "test"), U"token=abc");
    // The data pointer refers to storage held by result, so the strings are compared first.
    // Destroying the result then has to come before the leak check, which would otherwise list the
    // array.
    fakeengine::variant_destroy(result, "test");
    EXPECT_TRUE(session.failures().empty());
    EXPECT_TRUE(session.leaks().empty());
}

} // namespace
