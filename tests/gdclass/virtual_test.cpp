// Virtual methods against the stand-in engine: the name rule, look-up outside and inside the
// editor, "_ready" never bound, signature checks at registration, calls on the game value.
#include "core/classdb.h"
#include "engine_test.h"
#include "internal/gdclass/gdclass.h"
#include "internal/gdextension/callbacks.h"
#include "internal/gdextension/engine.h"
#include "internal/gdextension/exports.h"
#include "internal/linking/linking.h"
#include "internal/threadsafe/threadcheck.h"
#include "startup/startup.h"
#include "testing.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace virtual_cases {
namespace {

namespace gdx = gd::gdextension;
namespace fn = gd::gdextension::function;
using gd::gdclass::Describe;

// An engine base whose wrapper declares its virtuals.
struct EngineNode {
    struct Virtuals {
        static void PhysicsProcess(double) {}
        static void Process(double) {}
        static void EnterTree() {}
    };
};

class Walker : public gd::gdclass::Extension<Walker, EngineNode> {
public:
    void PhysicsProcess(double delta) { stepped += delta; }
    void Process(double delta) { processed += delta * 10; }
    void Ready() { ++readied; }
    void EnterTree() { ++entered; }
    double stepped = 0;
    double processed = 0;
    int readied = 0;
    int entered = 0;
    double Totals() { return stepped + processed * 100 + entered * 10000 + readied * 1000000; }

    static gd::gdclass::ClassDescription describe(const char* name, bool tool) {
        auto describe = Describe<Walker>(name, "Node");
        if (tool) {
            describe.Tool();
        }
        return describe
            .Virtual("PhysicsProcess", &Walker::PhysicsProcess,
                     &EngineNode::Virtuals::PhysicsProcess)
            .Virtual("Process", &Walker::Process, &EngineNode::Virtuals::Process)
            .Virtual("Ready", &Walker::Ready)
            .Virtual("EnterTree", &Walker::EnterTree, &EngineNode::Virtuals::EnterTree)
            .Method("Totals", &Walker::Totals)
            .Done();
    }
};

class Mismatched : public gd::gdclass::Extension<Mismatched, EngineNode> {
public:
    void ProcessTwice(double, double) {}
    void ProcessText(std::string) {}
    std::int64_t ProcessCounted(double) { return 0; }
};

// The compile-time check against the wrapper's declarations.
namespace checks {
using gd::gdclass::detail::MatchesVirtual;
using Process = decltype(&EngineNode::Virtuals::Process);
struct Game {
    void Same(double) {}
    void ByReference(const double&) const {}
    void Wider(double, double) {}
    void Narrow(float) {}
    int Returns(double) { return 0; }
};
static_assert(MatchesVirtual<decltype(&Game::Same), Process>::value);
static_assert(MatchesVirtual<decltype(&Game::ByReference), Process>::value);
static_assert(!MatchesVirtual<decltype(&Game::Wider), Process>::value);
static_assert(!MatchesVirtual<decltype(&Game::Narrow), Process>::value);
static_assert(!MatchesVirtual<decltype(&Game::Returns), Process>::value);
} // namespace checks

class Virtuals : public gdclass_test::EngineTest<::testing::TestWithParam<bool>> {
protected:
    static fakeengine::Options Editor(bool editor) {
        fakeengine::Options options;
        options.editor = editor;
        return options;
    }
    Virtuals() : EngineTest(Editor(GetParam())) {}

    // The wrappers are linked at the levels, as at load, so the library learns from the engine
    // itself whether it runs in the editor.
    void BeforeLevels() override { gd::linking::Install(); }
    void SetUp() override { StartEngine(); }
    void TearDown() override { StopEngine(); }
};

// Callbacks are installed when the library loads: these tests never call InstallCallbacks().
TEST_P(Virtuals, BoundOutsideTheEditorAndForToolClassesOnly) {
    const bool editor = GetParam();
    ASSERT_TRUE(gd::gdclass::Register(Walker::describe("TestWalker", false)).ok());
    ASSERT_TRUE(gd::gdclass::Register(Walker::describe("TestToolWalker", true)).ok());

    struct Case {
        std::u32string_view class_name;
        bool bound;
    };
    const Case cases[] = {{U"TestWalker", !editor}, {U"TestToolWalker", true}};
    for (const Case& c : cases) {
        fakeengine::Object* object = Construct(c.class_name);
        ASSERT_NE(object, nullptr);
        double delta = 0.25;
        const void* arguments[] = {&delta};
        EXPECT_EQ(fakeengine::call_virtual(*object, "_physics_process", arguments, nullptr),
                  c.bound);
        EXPECT_EQ(fakeengine::call_virtual(*object, "_process", arguments, nullptr), c.bound);
        EXPECT_EQ(fakeengine::call_virtual(*object, "_enter_tree", nullptr, nullptr), c.bound);
        // Ready runs from the READY notification, never as the engine virtual.
        EXPECT_FALSE(fakeengine::call_virtual(*object, "_ready", nullptr, nullptr));
        // A virtual the class does not override.
        EXPECT_FALSE(fakeengine::call_virtual(*object, "_exit_tree", nullptr, nullptr));
        Destroy(object);
    }
    gd::gdclass::UnregisterAll();
}

TEST_P(Virtuals, CallsReachTheGameValueWithTheirArguments) {
    ASSERT_TRUE(gd::gdclass::Register(Walker::describe("TestToolWalker", true)).ok());
    fakeengine::Object* object = Construct(U"TestToolWalker");
    ASSERT_NE(object, nullptr);
    double delta = 0.5;
    const void* arguments[] = {&delta};
    ASSERT_TRUE(fakeengine::call_virtual(*object, "_physics_process", arguments, nullptr));
    ASSERT_TRUE(fakeengine::call_virtual(*object, "_physics_process", arguments, nullptr));
    ASSERT_TRUE(fakeengine::call_virtual(*object, "_process", arguments, nullptr));
    ASSERT_TRUE(fakeengine::call_virtual(*object, "_enter_tree", nullptr, nullptr));

    // The sums are read back through the registered method, as the engine calls it.
    const auto* recorded = session.registered_class("TestToolWalker");
    ASSERT_NE(recorded, nullptr);
    ASSERT_EQ(recorded->methods.size(), 1u); // virtuals are not registered as methods
    const fakeengine::ExtensionMethod& totals = recorded->methods[0];
    EXPECT_EQ(totals.name, "totals");
    fakeengine::Variant result{};
    gdx::CallError error{};
    totals.call(totals.user_data, object->instance, nullptr, 0, &result, &error);
    ASSERT_EQ(error.type, gdx::call_error::ok);
    // 0.5 + 0.5 stepped, 0.5 * 10 processed, one tree entry, Ready never run as a virtual.
    EXPECT_DOUBLE_EQ(result.as<double>(), 1.0 + 500.0 + 10000.0);
    Destroy(object);
    gd::gdclass::UnregisterAll();
}

// The engine's two ways of asking for a virtual, straight through the callback table: each
// question is given a record of its own, and every record calls the virtual.
TEST_P(Virtuals, EveryQuestionForAVirtualGetsANewRecord) {
    ASSERT_TRUE(gd::gdclass::Register(Walker::describe("TestToolWalker", true)).ok());
    const fakeengine::ExtensionClass* recorded = session.registered_class("TestToolWalker");
    ASSERT_NE(recorded, nullptr);
    const auto id = reinterpret_cast<gdx::ExtensionClassID>(recorded->info.class_user_data);
    const auto name = [](std::u32string_view text) {
        void* made = nullptr;
        fakeengine::name_make(&made, text, /*is_static=*/true);
        gdx::StringName out{};
        out.raw = reinterpret_cast<std::uint64_t>(made);
        return out;
    };
    const gdx::StringName process = name(U"_process");
    const auto& classes = gdx::On.Extension.Class;
    const std::uintptr_t first = classes.Caller(id, process, 0);
    const std::uintptr_t second = classes.Caller(id, process, 0);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    const gdx::FunctionID first_method = classes.Method(id, process, 0);
    const gdx::FunctionID second_method = classes.Method(id, process, 0);
    EXPECT_NE(first_method, 0u);
    EXPECT_NE(first_method, second_method);
    EXPECT_EQ(classes.Caller(id, name(U"_ready"), 0), 0u);
    EXPECT_EQ(classes.Method(id, name(U"_ready"), 0), 0u);

    fakeengine::Object* object = Construct(U"TestToolWalker");
    ASSERT_NE(object, nullptr);
    const auto handle = reinterpret_cast<gdx::ExtensionInstanceID>(object->instance);
    double delta = 0.5;
    const gdx::ConstTypePtr arguments[] = {&delta};
    const auto& instances = gdx::On.Extension.Instance;
    instances.Called(handle, first, nullptr, arguments);
    instances.Called(handle, second, nullptr, arguments);
    instances.CheckedCall(handle, first_method, nullptr, arguments);
    instances.CheckedCall(handle, second_method, nullptr, arguments);
    auto* walker = static_cast<Walker*>(gd::internal::ExtensionInstanceLookup(object).instance);
    ASSERT_NE(walker, nullptr);
    EXPECT_DOUBLE_EQ(walker->processed, 4 * 0.5 * 10);

    // The variant call without a count takes as many arguments as the method declares.
    const fakeengine::ExtensionMethod& totals = recorded->methods[0];
    fakeengine::Variant result{};
    instances.VariantCall(handle, reinterpret_cast<gdx::FunctionID>(totals.user_data),
                          reinterpret_cast<gdx::Variant*>(&result), nullptr);
    EXPECT_EQ(result.type, fakeengine::Float);
    EXPECT_DOUBLE_EQ(result.as<double>(), 4 * 0.5 * 10 * 100);
    Destroy(object);
    gd::gdclass::UnregisterAll();
}

INSTANTIATE_TEST_SUITE_P(EditorHint, Virtuals, ::testing::Bool());

TEST(VirtualNames, ConvertToOperationNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"_process", "Process"},
        {"_physics_process", "PhysicsProcess"},
        {"_unhandled_key_input", "UnhandledKeyInput"},
        {"_ready", "Ready"},
        {"_seek", "Seek"},
        // The two renamed names, exactly as given.
        {"seek", "SeekTo"},
        {"type_string", "TypeToString"},
        {"_type_string", "TypeString"},
        {"_GET_Thing__x", "GetThingX"},
    };
    for (const auto& [engine, operation] : cases) {
        EXPECT_EQ(gd::gdclass::ConvertName(engine), operation) << engine;
    }
}

class VirtualSignatures : public Virtuals {};

TEST_P(VirtualSignatures, MismatchesAreRefusedAtRegistrationWithNothingRegistered) {
    gdclass_test::MismatchedVirtual cases[] = {
        {"TestTwice",
         Describe<Mismatched>("TestTwice", "Node")
             .Virtual("Process", &Mismatched::ProcessTwice)
             .Done(),
         "is func(TestTwice, type 3, type 3) want func(Receiver, type 3)"},
        {"TestText",
         Describe<Mismatched>("TestText", "Node")
             .Virtual("Process", &Mismatched::ProcessText)
             .Done(),
         "is func(TestText, type 4) want func(Receiver, type 3)"},
        {"TestCounted",
         Describe<Mismatched>("TestCounted", "Node")
             .Virtual("PhysicsProcess", &Mismatched::ProcessCounted)
             .Done(),
         "is func(TestCounted, type 3) type 2 want func(Receiver, type 3)"},
    };
    ExpectVirtualsRefused(session, cases);
}

INSTANTIATE_TEST_SUITE_P(OutsideEditor, VirtualSignatures, ::testing::Values(false));

} // namespace
} // namespace virtual_cases
