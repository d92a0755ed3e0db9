// The binding's own classes against the stand-in engine: GoMainLoop in both forms, GoEditorPlugin
// at the editor level only, added to the editor's plugins there and removed again at unload, and
// editor classes of the game queued until the editor level.
#include "classdb/EditorPlugin/declaration.h"
#include "core/classdb.h"
#include "engine_test.h"
#include "internal/gdclass/binding_classes.h"
#include "internal/gdclass/gdclass.h"
#include "internal/linking/linking.h"

#include <gtest/gtest.h>
#include <string>

namespace binding_classes_cases {
namespace {

using gd::gdclass::Describe;

struct EngineNode3D {};
class Turret : public gd::gdclass::Extension<Turret, EngineNode3D> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Turret>("TestTurret", "Node3D").Done();
    }
};

// A game class whose game-class parent is never registered.
class Orphan : public gd::gdclass::Extension<Orphan, EngineNode3D> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Orphan>("TestOrphan", "TestMissingParent").AfterParent().Done();
    }
};

// A game class over the editor plugin: it must wait for the editor level.
class Gadget : public gd::gdclass::Extension<Gadget, gd::EditorPlugin> {
public:
    bool HasMainScreen() { return true; }
    static gd::gdclass::ClassDescription describe() {
        return Describe<Gadget>("TestGadget", "EditorPlugin")
            .Virtual("HasMainScreen", &Gadget::HasMainScreen)
            .Done();
    }
};

class BindingClasses : public gdclass_test::EngineTest<::testing::TestWithParam<bool>> {
protected:
    BindingClasses() : EngineTest(Editor(GetParam())) {}
    static fakeengine::Options Editor(bool editor) {
        fakeengine::Options options;
        options.editor = editor;
        return options;
    }
    // The hooks in place, as at load (the wrappers' linking among them, so the library learns
    // from the engine whether it runs in the editor); the start-up then registers the game's
    // classes first.
    void BeforeLevels() override {
        gd::linking::Install();
        gd::gdclass::InstallCallbacks();
        gd::startup::Hooks& hooks = gd::startup::GetHooks();
        hooks.registerGame = orphan ? +[] { ASSERT_TRUE(gd::gdclass::Register<Orphan>().ok()); }
                                    : +[] { ASSERT_TRUE(gd::gdclass::Register<Turret>().ok()); };
        if (!plain_main_loop) {
            hooks.registerMainLoop = nullptr;
        }
    }
    bool plain_main_loop = true;
    bool orphan = false;
    void TearDown() override {
        gd::gdclass::UnregisterAll();
        StopEngine();
    }
    bool Bound(fakeengine::Object* object, std::string_view name) {
        return fakeengine::virtual_call_data(*object, name) != nullptr;
    }
};

TEST_P(BindingClasses, StartUpRegistersGameClassesThenTheMainLoopThenTheEditorPlugin) {
    StartEngine();
    const std::vector<std::string> expected =
        GetParam() ? std::vector<std::string>{"TestTurret", "GoMainLoop", "GoEditorPlugin"}
                   : std::vector<std::string>{"TestTurret", "GoMainLoop"};
    EXPECT_EQ(session.registered_classes(), expected);
}

TEST_P(BindingClasses, AClassWaitingForAParentThatNeverRegistersIsReportedAtTheEndOfStartUp) {
    orphan = true;
    StartEngine();
    EXPECT_EQ(session.registered_class("TestOrphan"), nullptr);
    std::vector<std::string> errors;
    for (const fakeengine::LogEntry& entry : session.log()) {
        if (entry.kind == "error") {
            errors.push_back(entry.message.empty() ? entry.description : entry.message);
        }
    }
    EXPECT_EQ(errors, std::vector<std::string>{"classdb.Register: TestOrphan waits for "
                                               "TestMissingParent, which never registered"});
    // The report comes before GoMainLoop: the game classes are all in by then.
    EXPECT_NE(session.registered_class("GoMainLoop"), nullptr);
}

TEST_P(BindingClasses, TheCrashNotificationWritesTheStackForTheMainLoopOnly) {
    StartEngine();
    fakeengine::Object* loop = Construct(U"GoMainLoop");
    fakeengine::Object* turret = Construct(U"TestTurret");
    ::testing::internal::CaptureStderr();
    fakeengine::notify_instance(*turret, 2012, false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    fakeengine::notify_instance(*loop, 2012, false);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(report.empty()) << "the stack is written even without a running flush";
    EXPECT_EQ(report.find("crash in ring buffer flush"), std::string::npos) << report;
    Destroy(turret);
    Destroy(loop);
}

TEST_P(BindingClasses, PlainMainLoopHasNoMethodsAndNoVirtuals) {
    StartEngine();
    const std::string dump = session.registration_dump();
    EXPECT_NE(dump.find("class GoMainLoop : SceneTree exposed\n"), std::string::npos) << dump;
    EXPECT_TRUE(session.registered_class("GoMainLoop")->methods.empty());
    fakeengine::Object* loop = Construct(U"GoMainLoop");
    EXPECT_FALSE(Bound(loop, "_process"));
    EXPECT_FALSE(Bound(loop, "_initialize"));
    Destroy(loop);
}

TEST_P(BindingClasses, FrameMainLoopBindsTheFourMainLoopVirtualsOutsideTheEditor) {
    plain_main_loop = false;
    StartEngine();
    gd::gdclass::RegisterFrameMainLoop();
    const std::string dump = session.registration_dump();
    const std::string expected = "class GoMainLoop : SceneTree exposed\n"
                                 "  method finalize() flags=0 ptrcall\n"
                                 "  method initialize() flags=0 ptrcall\n"
                                 "  method physics_process(arg_1: float usage=6) -> result: bool "
                                 "usage=6 flags=0 ptrcall\n"
                                 "  method process(arg_1: float usage=6) -> result: bool usage=6 "
                                 "flags=0 ptrcall\n";
    EXPECT_NE(dump.find(expected), std::string::npos) << dump;
    fakeengine::Object* loop = Construct(U"GoMainLoop");
    // No tool class: inside the editor it binds nothing.
    const bool outside = !GetParam();
    for (const char* name : {"_initialize", "_process", "_physics_process", "_finalize"}) {
        EXPECT_EQ(Bound(loop, name), outside) << name;
    }
    EXPECT_FALSE(Bound(loop, "_ready"));
    Destroy(loop);
}

TEST_P(BindingClasses, EditorPluginOnlyAtTheEditorLevelAndAddedToTheEditorThere) {
    StartEngine();
    const fakeengine::ExtensionClass* plugin = session.registered_class("GoEditorPlugin");
    if (!GetParam()) {
        EXPECT_EQ(plugin, nullptr) << "a run without the editor level has no GoEditorPlugin";
        EXPECT_TRUE(session.editor_plugins().empty());
        return;
    }
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(session.editor_plugins(), std::vector<std::string>{"GoEditorPlugin"});
    const std::string dump = session.registration_dump();
    EXPECT_NE(dump.find("class GoEditorPlugin : EditorPlugin exposed\n"
                        "  method build() -> result: bool usage=6 flags=0 ptrcall\n"),
              std::string::npos)
        << dump;
    // A tool class: its virtual answers inside the editor too.
    fakeengine::Object* object = Construct(U"GoEditorPlugin");
    EXPECT_TRUE(Bound(object, "_build"));
    EXPECT_FALSE(Bound(object, "_has_main_screen"));
    Destroy(object);
    // Unload takes the plugin out of the editor again before the class goes.
    gd::gdclass::UnregisterAll();
    EXPECT_TRUE(session.editor_plugins().empty());
    EXPECT_EQ(session.registered_class("GoEditorPlugin"), nullptr);
}

TEST_P(BindingClasses, GameEditorClassesWaitForTheEditorLevel) {
    // Start-up as at load, not as an earlier test left it: the wrappers are linked at the levels.
    gd::startup::ResetForTesting();
    gd::gdextension::ResetForTesting();
    gd::startup::InstallHandlers();
    gd::linking::Install();
    ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
    gd::gdclass::InstallCallbacks();
    ::testing::internal::CaptureStderr();
    for (int level = 0; level <= 2; ++level) {
        session.initialize_level(level);
    }
    const auto queued = gd::gdclass::Register<Gadget>();
    ASSERT_TRUE(queued.ok()) << queued.error().message();
    EXPECT_EQ(queued.value(), 0u);
    EXPECT_EQ(session.registered_class("TestGadget"), nullptr);
    // Asked twice while queued: refused, and the queue keeps one.
    EXPECT_FALSE(gd::gdclass::Register<Gadget>().ok());
    if (GetParam()) {
        session.initialize_level(3);
        ASSERT_NE(session.registered_class("TestGadget"), nullptr);
        // Registered after the editor classes queued before it, GoEditorPlugin last.
        const auto names = session.registered_classes();
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(names[names.size() - 2], "TestGadget");
        EXPECT_EQ(names.back(), "GoEditorPlugin");
        EXPECT_EQ(session.editor_plugins(),
                  (std::vector<std::string>{"TestGadget", "GoEditorPlugin"}));
        fakeengine::Object* gadget = Construct(U"TestGadget");
        EXPECT_TRUE(Bound(gadget, "_has_main_screen"));
        Destroy(gadget);
    }
    ::testing::internal::GetCapturedStderr();
    gd::gdclass::UnregisterAll();
    session.deinitialize();
    session.unload();
    EXPECT_TRUE(session.failures().empty()) << session.failures().front();
    EXPECT_TRUE(session.leaks().empty()) << session.leaks().front();
}

INSTANTIATE_TEST_SUITE_P(EditorHint, BindingClasses, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InEditor" : "InGame"; });

} // namespace

namespace {

class EarlyRegistration : public gdclass_test::EngineTest<::testing::Test> {};

TEST_F(EarlyRegistration, AClassRegisteredBeforeTheEngineIsThereRegistersAtTheSceneLevel) {
    gd::startup::ResetForTesting();
    gd::gdextension::ResetForTesting();
    gd::threadsafe::ForgetMainThread();
    gd::startup::InstallHandlers();
    gd::linking::Install();
    const auto queued = gd::gdclass::Register<Turret>();
    ASSERT_TRUE(queued.ok()) << queued.error().message();
    EXPECT_EQ(queued.value(), 0u);
    ASSERT_TRUE(session.load(&gd::gdextension::gd_extension_init));
    ::testing::internal::CaptureStderr();
    session.initialize_level(0);
    session.initialize_level(1);
    EXPECT_EQ(session.registered_class("TestTurret"), nullptr)
        << "no classes before the scene level";
    session.initialize_level(2);
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(session.registered_class("TestTurret"), nullptr);
    gd::gdclass::UnregisterAll();
    StopEngine();
}

} // namespace
} // namespace binding_classes_cases
