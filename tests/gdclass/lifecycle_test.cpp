// Instance life cycle against the stand-in: the post-initialisation notification exactly once
// whoever creates the object, the editor's silence towards classes that are not tools, and the
// engine's text of a game object from its ToString hook.
#include "engine_test.h"
#include "internal/gdclass/gdclass.h"
#include "internal/linking/linking.h"
#include "testing.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lifecycle_cases {
namespace {

namespace gdx = gd::gdextension;
using gd::gdclass::Describe;

struct EngineNode {};

// Counts the notifications its hook receives, by code.
class Lantern : public gd::gdclass::Extension<Lantern, EngineNode> {
public:
    void Notification(std::int64_t code, bool) override { codes.push_back(code); }
    std::string ToString() const { return "lantern lit"; }
    std::vector<std::int64_t> codes;

    static gd::gdclass::ClassDescription describe() {
        return Describe<Lantern>("TestLantern", "Node").Done();
    }
};

// The same without a text hook, and a tool class.
class Wick : public gd::gdclass::Extension<Wick, EngineNode> {
public:
    void Notification(std::int64_t code, bool) override { codes.push_back(code); }
    std::vector<std::int64_t> codes;

    static gd::gdclass::ClassDescription describe() {
        return Describe<Wick>("TestWick", "Node").Tool().Done();
    }
};

template <typename T>
T& ValueOf(fakeengine::Object* object) {
    return *static_cast<T*>(gd::internal::ExtensionInstanceLookup(object).instance);
}

template <typename T>
std::size_t Count(const T& value, std::int64_t code) {
    return static_cast<std::size_t>(std::count(value.codes.begin(), value.codes.end(), code));
}

class Lifecycle : public gdclass_test::EngineTest<::testing::TestWithParam<bool>> {
protected:
    Lifecycle() : EngineTest(Editor(GetParam())) {}
    static fakeengine::Options Editor(bool editor) {
        fakeengine::Options options;
        options.editor = editor;
        return options;
    }
    // The wrappers are linked at the levels, so the library can ask the engine whether it is
    // the editor.
    void BeforeLevels() override { gd::linking::Install(); }
    void SetUp() override {
        StartEngine();
        gd::gdclass::InstallCallbacks();
        ASSERT_TRUE(gd::gdclass::Register<Lantern>());
        ASSERT_TRUE(gd::gdclass::Register<Wick>());
    }
    void TearDown() override { StopEngine(); }

    fakeengine::Object* MadeByTheEngine(std::string_view class_name) {
        return session.engine().construct(*session.engine().find_class(class_name), "test");
    }
};

TEST_P(Lifecycle, PostInitialisationReachesTheHookOnceWhoeverCreates) {
    const bool editor = GetParam();
    struct Case {
        const char* how;
        bool by_engine;
        const char* class_name;
        std::size_t expected; // post-initialisation notifications the hook sees
    };
    const Case cases[] = {
        // The engine's own creation asks the class to send it; outside the editor the hook sees
        // it, in the editor only a tool class's hook does.
        {"engine, plain class", true, "TestLantern", editor ? 0u : 1u},
        {"engine, tool class", true, "TestWick", 1},
        // classdb_construct_object2 leaves it to its caller, who has not sent it.
        {"construct_object2, plain class", false, "TestLantern", 0},
        {"construct_object2, tool class", false, "TestWick", 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.how);
        fakeengine::Object* object = test.by_engine
                                         ? MadeByTheEngine(test.class_name)
                                         : Construct(fakeengine::from_utf8(test.class_name));
        ASSERT_NE(object, nullptr);
        const std::size_t seen = std::string_view(test.class_name) == "TestLantern"
                                     ? Count(ValueOf<Lantern>(object), 0)
                                     : Count(ValueOf<Wick>(object), 0);
        EXPECT_EQ(seen, test.expected);
        Destroy(object);
    }
}

TEST_P(Lifecycle, InTheEditorOnlyAToolClassHearsNotifications) {
    const bool editor = GetParam();
    const fakeengine::ClassInfo* object_class = session.engine().find_class("Object");
    const std::uint32_t hash =
        session.engine().api.find_method(*object_class->api, "notification")->hash;
    fakeengine::Object* lantern = MadeByTheEngine("TestLantern");
    fakeengine::Object* wick = MadeByTheEngine("TestWick");
    for (fakeengine::Object* object : {lantern, wick}) {
        fakeengine::Variant reversed{};
        fakeengine::variant_set_boolean(reversed, false);
        CallObject(object, "notification", hash, {Integer(42), reversed});
    }
    EXPECT_EQ(Count(ValueOf<Lantern>(lantern), 42), editor ? 0u : 1u);
    EXPECT_EQ(Count(ValueOf<Wick>(wick), 42), 1u);
    Destroy(lantern);
    Destroy(wick);
}

TEST_P(Lifecycle, TheEnginesTextComesFromToStringAndAClassWithoutOneGivesNone) {
    struct Case {
        const char* class_name;
        bool valid;
        std::u32string text;
    };
    const Case cases[] = {
        {"TestLantern", true, U"lantern lit"},
        {"TestWick", false, U""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.class_name);
        fakeengine::Object* object = MadeByTheEngine(test.class_name);
        ASSERT_NE(object, nullptr);
        const gdx::ClassCreationInfo5& info = object->instance_class->extension->info;
        ASSERT_NE(info.to_string, nullptr);
        gdx::Bool valid = 0;
        void* text[1] = {};
        info.to_string(object->instance, &valid, text);
        EXPECT_EQ(valid != 0, test.valid);
        if (valid != 0) {
            EXPECT_EQ(fakeengine::string_text(text, "test"), test.text);
        }
        fakeengine::string_destroy(text, "test");
        Destroy(object);
    }
    // Neither case is an error the library reports.
    for (const fakeengine::LogEntry& entry : session.log()) {
        EXPECT_EQ(entry.message.find("no handler is set"), std::string::npos) << entry.message;
    }
}

INSTANTIATE_TEST_SUITE_P(EditorHint, Lifecycle, ::testing::Bool());

// A property modifier acts on the property declared right before it; anywhere else the class is
// refused by name, before the engine sees anything.
class Misplaced : public gd::gdclass::Extension<Misplaced, EngineNode> {
public:
    std::int64_t level = 0;
    void Reset() {}
};

class Modifiers : public gdclass_test::EngineTest<::testing::Test> {
protected:
    void SetUp() override {
        StartEngine();
        gd::gdclass::InstallCallbacks();
    }
    void TearDown() override { StopEngine(); }
};

TEST_F(Modifiers, AModifierWithoutItsPropertyIsRefusedByName) {
    using D = Describe<Misplaced>;
    struct Case {
        const char* name;
        gd::gdclass::ClassDescription description;
        const char* refusal; // empty: registered
    };
    Case cases[] = {
        {"TestBeforeAny", D("TestBeforeAny", "Node").Named("x").Done(),
         "classdb.Register: TestBeforeAny: Named before any Property"},
        {"TestAfterMethod",
         D("TestAfterMethod", "Node")
             .Property("Level", &Misplaced::level)
             .Method("Reset", &Misplaced::Reset)
             .WithHint(gd::gdclass::Hint::Range, "0,9")
             .Done(),
         "classdb.Register: TestAfterMethod: WithHint after a member that is not a Property"},
        {"TestAfterConstant",
         D("TestAfterConstant", "Node")
             .Property("Level", &Misplaced::level)
             .Constant("MAX", 9)
             .Default("1")
             .Done(),
         "classdb.Register: TestAfterConstant: Default after a member that is not a Property"},
        {"TestInPlace",
         D("TestInPlace", "Node")
             .Property("Level", &Misplaced::level)
             .Named("lvl")
             .Range("0,9")
             .Doc("how high")
             .Method("Reset", &Misplaced::Reset)
             .Done(),
         ""},
    };
    for (Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto result = gd::gdclass::Register(std::move(test.description));
        if (*test.refusal == 0) {
            ASSERT_TRUE(result.ok()) << result.error().message();
            const fakeengine::ExtensionProperty* level =
                session.registered_class(test.name)->find_property("lvl");
            ASSERT_NE(level, nullptr);
            EXPECT_EQ(level->hint_string, "0,9");
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message().rfind(test.refusal, 0), 0u) << result.error().message();
        EXPECT_EQ(session.registered_class(test.name), nullptr);
    }
}

} // namespace
} // namespace lifecycle_cases
