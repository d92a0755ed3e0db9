// When a registration runs: at once only once the engine classes are linked, from the scene
// level's list before that, and for an editor parent only from the editor level's one list.
#include "classdb/EditorPlugin/EditorPlugin.h"
#include "classdb/Node3D/Node3D.h"
#include "classdb/Script/Script.h"
#include "classdb/ScriptLanguage/ScriptLanguage.h"
#include "engine_test.h"
#include "internal/gdclass/binding_classes.h"
#include "internal/gdclass/gdclass.h"
#include "internal/linking/linking.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using gd::gdclass::Describe;

class Lamp : public gd::gdclass::Extension<Lamp, gd::Node3D> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Lamp>("TestLamp", "Node3D").Done();
    }
};

class Widget : public gd::gdclass::Extension<Widget, gd::EditorPlugin> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Widget>("TestWidget", "EditorPlugin").Done();
    }
};

class Scroll : public gd::gdclass::Extension<Scroll, gd::Script> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Scroll>("TestScroll", "Script").Done();
    }
};

class Tongue : public gd::gdclass::Extension<Tongue, gd::ScriptLanguage> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Tongue>("TestTongue", "ScriptLanguage").Done();
    }
};

class Timing : public gdclass_test::EngineTest<::testing::TestWithParam<bool>> {
protected:
    Timing() : EngineTest(Editor(GetParam())) {}
    static fakeengine::Options Editor(bool editor) {
        fakeengine::Options options;
        options.editor = editor;
        return options;
    }
    // Start-up as at load, taken up to `last` level by level.
    void StartTo(int last) {
        gd::startup::ResetForTesting();
        gd::gdextension::ResetForTesting();
        gd::startup::InstallHandlers();
        gd::linking::Install();
        ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
        gd::gdclass::InstallCallbacks();
        ::testing::internal::CaptureStderr();
        Levels(0, last);
    }
    void Levels(int first, int last) {
        for (int level = first; level <= last; ++level) {
            session.initialize_level(level);
        }
    }
    void TearDown() override {
        ::testing::internal::GetCapturedStderr();
        gd::gdclass::UnregisterAll();
        session.deinitialize();
        session.unload();
        EXPECT_TRUE(session.failures().empty()) << session.failures().front();
        EXPECT_TRUE(session.leaks().empty()) << session.leaks().front();
        gd::startup::ResetForTesting();
    }
};

TEST_P(Timing, BeforeLinkingARegistrationWaitsForTheSceneLevel) {
    // The engine's interface is there at the core level, but its classes are not linked yet.
    StartTo(1);
    ASSERT_FALSE(gd::linking::Linked());
    const auto queued = gd::gdclass::Register<Lamp>();
    ASSERT_TRUE(queued.ok()) << queued.error().message();
    EXPECT_EQ(queued.value(), 0u);
    EXPECT_EQ(session.registered_class("TestLamp"), nullptr);
    Levels(2, 2);
    EXPECT_NE(session.registered_class("TestLamp"), nullptr);
}

TEST_P(Timing, AfterLinkingARegistrationRunsAtOnce) {
    StartTo(2);
    ASSERT_TRUE(gd::linking::Linked());
    const auto registered = gd::gdclass::Register<Lamp>();
    ASSERT_TRUE(registered.ok()) << registered.error().message();
    EXPECT_NE(registered.value(), 0u);
    EXPECT_NE(session.registered_class("TestLamp"), nullptr);
}

TEST_P(Timing, AnEditorParentRegistersFromTheEditorLevelsListOnly) {
    const bool editor = GetParam();
    StartTo(editor ? 3 : 2);
    // Asked for after the editor level's list ran (or in a game that never reaches it): never
    // registered, however far the engine goes.
    const auto late = gd::gdclass::Register<Widget>();
    ASSERT_TRUE(late.ok()) << late.error().message();
    EXPECT_EQ(late.value(), 0u);
    // The list runs once: asking again changes nothing.
    if (editor) {
        gd::gdclass::RegisterEditorLevel();
    }
    EXPECT_EQ(session.registered_class("TestWidget"), nullptr);
    EXPECT_EQ(session.registered_class("GoEditorPlugin") != nullptr, editor);
}

TEST(EditorParents, AreToolClassesRegisteredAtTheEditorLevel) {
    struct Case {
        const char* name;
        gd::gdclass::ClassDescription description;
        bool editor_parent;
    };
    Case cases[] = {
        {"EditorPlugin", Widget::describe(), true},
        {"Script", Scroll::describe(), true},
        {"ScriptLanguage", Tongue::describe(), true},
        {"Node3D", Lamp::describe(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.description.tool, c.editor_parent) << c.name;
        EXPECT_EQ(c.description.editor_only, c.editor_parent) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(EditorHint, Timing, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InEditor" : "InGame"; });

} // namespace
