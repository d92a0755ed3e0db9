// Extension classes in the stand-in engine: registration recorded, instances made through the
// class's own create function, virtuals looked up once, methods called, instances freed; and
// the engine as a library driven by a host.
#include "core/classdb.h"
#include "testing.h"

#include <algorithm>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace gdx = gd::gdextension;
namespace fn = gd::gdextension::function;
using fakeengine::testing::Session;

// Counts the log entries filed under "tiny" whose description equals the text exactly. Entries
// under other functions are skipped even if their text matches, and a text that was not logged
// gives 0.
int reports(const Session& session, std::string_view what) {
    auto log = session.log();
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const auto& entry) {
        return entry.function == "tiny" && entry.description == what;
    }));
}

// Walks one TinyNode through its whole life. The steps build on each other: load, initialize, make
// and use the object, destroy it, then start, finish, deinitialize and unload, with the failure
// and leak lists read last.
TEST(FakeEngineClassDB, ExtensionClassLivesThroughTheEngine) {
    Session session;
    ASSERT_EQ(session.load_library(GD_TINY_EXTENSION_PATH, "tiny_extension_init"), "");
    session.initialize();
    ASSERT_EQ(session.registered_classes(), (std::vector<std::string>{"TinyNode", "TinyLoop"}));
    const fakeengine::ExtensionClass* registered = session.registered_class("TinyNode");
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->parent, "Node");
    // The size is asserted, not just expected, because the next check indexes the first method and
    // would read past an empty list.
    ASSERT_EQ(registered->methods.size(), 1u);
    EXPECT_EQ(registered->methods[0].name, "get_processed");

    fakeengine::Engine& engine = session.engine();
    fakeengine::ClassInfo* cls = engine.find_class("TinyNode");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->is_a(engine.find_class("Node")));
    fakeengine::Object* object = engine.construct(*cls, "test");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->cls, cls);
    EXPECT_NE(object->instance, nullptr);

    // Arguments cross as an array of pointers to raw values, so delta has to stay alive for as
    // long as the calls use the array.
    double delta = 1.0 / 60.0;
    const void* arguments[] = {&delta};
    EXPECT_TRUE(fakeengine::call_virtual(*object, "_process", arguments, nullptr));
    EXPECT_TRUE(fakeengine::call_virtual(*object, "_process", arguments, nullptr));
    // The extension does not provide _ready, so the call reports false. Asking twice shows that
    // this negative answer is remembered too: four calls over two names leave two "virtual asked"
    // entries, not four.
    EXPECT_FALSE(fakeengine::call_virtual(*object, "_ready", nullptr, nullptr));
    EXPECT_FALSE(fakeengine::call_virtual(*object, "_ready", nullptr, nullptr));
    EXPECT_EQ(reports(session, "virtual asked"), 2); // once per virtual name

    // The method is now called in variant form, which needs the object wrapped in a Variant and
    // the method as an engine name. Both are made here and have to be given back below, or they
    // would count as leaks.
    fakeengine::Variant self{};
    fakeengine::variant_set_object(self, object);
    void* method = nullptr;
    fakeengine::name_make(&method, U"get_processed");
    fakeengine::Variant result{};
    gdx::CallError error{};
    session.function<fn::variant_call>("variant_call")(&self, &method, nullptr, 0, &result, &error);
    EXPECT_EQ(error.type, gdx::call_error::ok);
    EXPECT_EQ(result.type, fakeengine::Int);
    // The two _process calls above are what get_processed reports; the refused _ready calls add
    // nothing.
    EXPECT_EQ(result.as<std::int64_t>(), 2);
    fakeengine::variant_destroy(self, "test");
    engine.names.release(static_cast<fakeengine::NameEntry*>(method), "test");

    // The object has to go before deinitialize, because unregistering a class that still has an
    // instance is recorded as a failure. The "freed" entry shows that the extension's own side was
    // told, exactly once.
    session.function<fn::object_destroy>("object_destroy")(object);
    EXPECT_EQ(reports(session, "freed"), 1);
    session.start();
    session.finish();
    session.deinitialize();
    session.unload();
    EXPECT_TRUE(session.registered_classes().empty());
    // The streamed front() is evaluated only when the expectation fails, so an empty list is not
    // read.
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
    EXPECT_TRUE(session.leaks().empty()) << session.leaks().front();
}

// Here the object deliberately outlives deinitialize. Both the failure and the leak are read while
// it is still alive, and only then is it destroyed.
TEST(FakeEngineClassDB, UnregisteringWithLiveInstancesIsReported) {
    Session session;
    ASSERT_EQ(session.load_library(GD_TINY_EXTENSION_PATH, "tiny_extension_init"), "");
    session.initialize();
    fakeengine::Object* object =
        session.engine().construct(*session.engine().find_class("TinyNode"), "test");
    ASSERT_NE(object, nullptr);
    session.deinitialize();
    bool reported = false;
    for (const std::string& message : session.failures()) {
        // Any one matching message is enough, whatever else was recorded. The search text stops at
        // "#", so the test does not depend on what follows it.
        reported |= message.find("unregistered while object TinyNode#") != std::string::npos;
    }
    EXPECT_TRUE(reported);
    EXPECT_FALSE(session.leaks().empty());
    session.engine().destroy_object(object, "test");
}

// Uses no Session: this test plays the host, opening both libraries itself and reaching them only
// through symbols looked up by name. RTLD_NOW makes an unresolved function fail at dlopen, where
// the assertion reports it, and not at a later call.
TEST(FakeEngineLibrary, HostStepsTheInstanceToItsEnd) {
    void* engine_library = ::dlopen(GD_LIBGODOT_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(engine_library, nullptr) << ::dlerror();
    void* extension = ::dlopen(GD_TINY_EXTENSION_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(extension, nullptr) << ::dlerror();
    using Create = void* (*)(int, char**, gdx::InitializationFunction);
    using Destroy = void (*)(void*);
    using Run = int (*)(void*);
    auto create =
        reinterpret_cast<Create>(::dlsym(engine_library, "libgodot_create_godot_instance"));
    auto destroy =
        reinterpret_cast<Destroy>(::dlsym(engine_library, "libgodot_destroy_godot_instance"));
    auto entry =
        reinterpret_cast<gdx::InitializationFunction>(::dlsym(extension, "tiny_extension_init"));
    auto run = reinterpret_cast<Run>(::dlsym(extension, "tiny_run_instance"));
    // A symbol that is not found comes back null, so all four are checked before the first is
    // called.
    ASSERT_TRUE(create && destroy && entry && run);
    // The strings own the characters that the argument pointers refer to, so they must outlive the
    // calls and must not be resized once the pointers are taken.
    std::vector<std::string> texts = {"host", "--headless", "--frames", "3"};
    std::vector<char*> arguments;
    for (std::string& text : texts) {
        arguments.push_back(text.data());
    }
    void* instance = create(static_cast<int>(arguments.size()), arguments.data(), entry);
    ASSERT_NE(instance, nullptr);
    // The count matches the "--frames 3" passed above.
    EXPECT_EQ(run(instance), 3);
    destroy(instance); // ends the process with status 1 on a leak or misuse
    ::dlclose(extension);
    ::dlclose(engine_library);
}

} // namespace

namespace {

TEST(FakeEngineClassDB, ExtensionMainLoopGetsItsVirtualsInOrder) {
    fakeengine::Options options;
    options.main_loop_type = "TinyLoop";
    Session session(options);
    ASSERT_EQ(session.load_library(GD_TINY_EXTENSION_PATH, "tiny_extension_init"), "");
    session.run(2);
    std::vector<std::string> order;
    for (const auto& entry : session.log()) {
        // Virtual lookups are left out, so the expected order lists only lifecycle steps and does
        // not depend on when a virtual is first asked for.
        if (entry.function == "tiny" && entry.description != "virtual asked") {
            order.push_back(entry.description);
        }
    }
    // Two frames were requested, so "frame" appears twice between the loop's initialize and
    // finalize. "freed" comes before the first "deinit": the loop object is gone before the levels
    // are taken down.
    std::vector<std::string> expected = {
        "main thread",     "init",   "init",   "init",          "startup",
        "loop initialize", "frame",  "frame",  "loop finalize", "shutdown",
        "freed",           "deinit", "deinit", "deinit"};
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(session.failures().empty());
    EXPECT_TRUE(session.leaks().empty());
}

// TinyNode is a registered class, but its parent is Node, so the name resolves and the type is
// what fails. Loading still succeeds; the complaint shows up in the failures after run.
TEST(FakeEngineClassDB, MainLoopTypeMustBeAMainLoop) {
    fakeengine::Options options;
    options.main_loop_type = "TinyNode";
    Session session(options);
    ASSERT_EQ(session.load_library(GD_TINY_EXTENSION_PATH, "tiny_extension_init"), "");
    session.run(1);
    ASSERT_FALSE(session.failures().empty());
    EXPECT_NE(session.failures().front().find("\"TinyNode\" is not a MainLoop class"),
              std::string::npos);
}

} // namespace
