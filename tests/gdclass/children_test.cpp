// Declared child nodes on READY against the stand-in's scene tree: missing children made and
// added, present ones taken (a subclass included), ones of another class replaced with a
// warning, game-class children reached as their game values, and Ready run after all of them.
#include "classdb/Label/declaration.h"
#include "classdb/Node/declaration.h"
#include "classdb/Node3D/declaration.h"
#include "core/scene.h"
#include "engine_test.h"
#include "internal/gdclass/gdclass.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using gd::gdclass::Describe;

class Badge : public gd::gdclass::Extension<Badge, gd::Node> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Badge>("TestBadge", "Node").Done();
    }
};

class Panel : public gd::gdclass::Extension<Panel, gd::Node> {
public:
    Panel() { last = this; }
    inline static Panel* last = nullptr;

    gd::Label title;
    gd::Node3D spot;
    Badge* badge = nullptr;
    std::int64_t count = 0;
    bool bound_before_ready = false;
    int readied = 0;

    void Ready() {
        ++readied;
        bound_before_ready = !title.is_null() && !spot.is_null() && badge != nullptr;
    }
    static gd::gdclass::ClassDescription describe() {
        return Describe<Panel>("TestPanel", "Node")
            .Property("Count", &Panel::count)
            .Child("Title", &Panel::title)
            .Child("Spot", &Panel::spot, "Stand/Spot")
            .Child("Badge", &Panel::badge)
            .Virtual("Ready", &Panel::Ready)
            .Done();
    }
};

class Children : public gdclass_test::EngineTest<::testing::Test> {
protected:
    explicit Children(bool editor = false) : EngineTest(Mode(editor)) {}
    static fakeengine::Options Mode(bool editor) {
        fakeengine::Options options;
        options.editor = editor;
        return options;
    }
    void SetUp() override {
        StartEngine();
        gd::gdclass::InstallCallbacks();
        ASSERT_TRUE(gd::gdclass::Register<Badge>().ok());
        ASSERT_TRUE(gd::gdclass::Register<Panel>().ok());
        // The editor's own set-up (export paths) is not under test here.
        gd::startup::GetHooks().editorSetup = [] {};
        session.start(); // the scene tree and its root window
    }
    void TearDown() override {
        for (fakeengine::Object* node : added) {
            Destroy(node);
        }
        gd::gdclass::UnregisterAll();
        StopEngine();
    }
    fakeengine::Scene& Tree() { return *session.engine().scene; }
    fakeengine::Object* Named(std::u32string_view class_name, std::u32string_view name) {
        fakeengine::Object* node = Construct(class_name);
        Tree().set_name(node, name);
        return node;
    }
    // The panel with the given children, then put in the tree, which sends READY.
    fakeengine::Object* Enter(std::vector<fakeengine::Object*> children) {
        fakeengine::Object* panel = Named(U"TestPanel", U"TestPanel");
        for (fakeengine::Object* child : children) {
            EXPECT_TRUE(Tree().add_child(panel, child, false, 0));
        }
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(Tree().add_child(session.root(), panel, false, 0));
        ::testing::internal::GetCapturedStderr();
        added.push_back(panel);
        return panel;
    }
    std::vector<std::string> Warnings() {
        std::vector<std::string> out;
        for (const fakeengine::LogEntry& entry : session.log()) {
            if (entry.kind == "warning") {
                out.push_back(entry.message.empty() ? entry.description : entry.message);
            }
        }
        return out;
    }
    std::vector<fakeengine::Object*> added;
};

TEST_F(Children, MissingChildrenAreMadeAndAddedBeforeReady) {
    fakeengine::Object* panel = Enter({});
    Panel* value = Panel::last;
    EXPECT_EQ(value->readied, 1);
    EXPECT_TRUE(value->bound_before_ready);
    // Made under the instance's own node, named after the member, whatever the path said.
    EXPECT_EQ(session.tree_dump(panel), "TestPanel (TestPanel)\n"
                                        "  Title (Label)\n"
                                        "  Spot (Node3D)\n"
                                        "  Badge (TestBadge)\n");
    EXPECT_EQ(value->title.engine_pointer(), session.node_at(U"/root/TestPanel/Title"));
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(Children, PresentChildrenAreTakenAndASubclassIsAccepted) {
    fakeengine::Object* title = Named(U"Label", U"Title");
    fakeengine::Object* stand = Named(U"Node", U"Stand");
    fakeengine::Object* camera = Named(U"Camera3D", U"Spot"); // a Node3D subclass
    Tree().add_child(stand, camera, false, 0);
    fakeengine::Object* badge = Named(U"TestBadge", U"Badge");
    fakeengine::Object* panel = Enter({title, stand, badge});
    Panel* value = Panel::last;
    EXPECT_EQ(value->title.engine_pointer(), title);
    EXPECT_EQ(value->spot.engine_pointer(), camera);
    ASSERT_NE(value->badge, nullptr);
    EXPECT_EQ(gd::internal::ExtensionInstanceLookup(badge).instance, value->badge);
    EXPECT_EQ(session.tree_dump(panel), "TestPanel (TestPanel)\n"
                                        "  Title (Label)\n"
                                        "  Stand (Node)\n"
                                        "    Spot (Camera3D)\n"
                                        "  Badge (TestBadge)\n");
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(value->readied, 1);
}

TEST_F(Children, AChildOfAnotherClassIsReplacedWithAWarning) {
    fakeengine::Object* button = Named(U"Node3D", U"Title");
    fakeengine::Object* impostor = Named(U"Node", U"Badge"); // no game value behind it
    fakeengine::Object* panel = Enter({button, impostor});
    Panel* value = Panel::last;
    EXPECT_EQ(Warnings(),
              (std::vector<std::string>{"tarnwick DeclarativeChildren[TestPanel]: converting "
                                        "/root/TestPanel/Title into Label (previously Node3D)",
                                        "tarnwick DeclarativeChildren[TestPanel]: converting "
                                        "/root/TestPanel/Badge into TestBadge (previously Node)"}));
    fakeengine::Object* label = session.node_at(U"/root/TestPanel/Title");
    ASSERT_NE(label, nullptr);
    EXPECT_NE(label, button);
    EXPECT_EQ(value->title.engine_pointer(), label);
    ASSERT_NE(value->badge, nullptr);
    EXPECT_TRUE(value->bound_before_ready);
    // The replaced nodes wait for the end of the frame to go.
    session.frames(1);
    EXPECT_FALSE(session.engine().objects.alive(button));
    EXPECT_FALSE(session.engine().objects.alive(impostor));
    EXPECT_NE(session.tree_dump(panel).find("Title (Label)"), std::string::npos);
}

} // namespace
