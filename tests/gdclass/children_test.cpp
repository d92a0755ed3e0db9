// Declared child nodes on READY against the stand-in's scene tree: missing children made and
// added, present ones taken (a subclass included), ones of another class replaced with a
// warning and their stored values, game-class children reached as their game values, owners in
// and out of the editor, and Ready run after all of them.
#include "classdb/Button/declaration.h"
#include "classdb/Label/declaration.h"
#include "classdb/Node/declaration.h"
#include "classdb/Node3D/declaration.h"
#include "classdb/ProgressBar/declaration.h"
#include "core/resources.h"
#include "core/scene.h"
#include "core/variant_ops.h"
#include "engine_test.h"
#include "internal/gdclass/gdclass.h"
#include "internal/linking/linking.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace children_cases {
namespace {

using gd::gdclass::Describe;

using gdclass_test::WarningsOf;

class Badge : public gd::gdclass::Extension<Badge, gd::Node> {
public:
    int postinitialized = 0;
    void Notification(std::int64_t code, bool) override { postinitialized += code == 0 ? 1 : 0; }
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
    std::vector<std::string> Warnings() { return WarningsOf(session); }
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
    // The engine's construction leaves post-initialisation to the binding, which sends it once.
    ASSERT_NE(value->badge, nullptr);
    EXPECT_EQ(value->badge->postinitialized, 1);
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
    EXPECT_EQ(value->badge->postinitialized, 0) << "a node the scene had is not made again";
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

// A game class built on Node3D: a member of the engine class never takes it.
class Beacon : public gd::gdclass::Extension<Beacon, gd::Node3D> {
public:
    static gd::gdclass::ClassDescription describe() {
        return Describe<Beacon>("TestBeacon", "Node3D").Done();
    }
};

// The root of scenes/sheet.tscn, as a tool class or not.
template <bool IsTool>
class SheetOf : public gd::gdclass::Extension<SheetOf<IsTool>, gd::Node> {
public:
    SheetOf() { last = this; }
    inline static SheetOf* last = nullptr;

    gd::Label title;
    gd::ProgressBar gauge; // found at Stand/Marker
    gd::Node3D lamp;
    Beacon* beacon = nullptr;
    gd::Label note; // not in the scene
    int readied = 0;

    void Ready() { ++readied; }
    static gd::gdclass::ClassDescription describe() {
        auto described = Describe<SheetOf>("TestSheet", "Node")
                             .Child("Title", &SheetOf::title)
                             .Child("Gauge", &SheetOf::gauge, "Stand/Marker")
                             .Child("Lamp", &SheetOf::lamp)
                             .Child("Beacon", &SheetOf::beacon)
                             .Child("Note", &SheetOf::note)
                             .Virtual("Ready", &SheetOf::Ready);
        if constexpr (IsTool) {
            described.Tool();
        }
        return described.Done();
    }
};

// sheet.tscn instantiated and put under a "Level" node in the tree, with the engine in the
// editor or not; in the editor, Level is the scene being edited.
class SceneChildren : public gdclass_test::EngineTest<::testing::Test> {
protected:
    explicit SceneChildren(bool editor = false) : EngineTest(Mode(editor)) {}
    static fakeengine::Options Mode(bool editor) {
        fakeengine::Options options;
        options.editor = editor;
        options.project_dir = std::string(GD_SOURCE_DIR) + "/tests/gdclass/scenes";
        return options;
    }
    // The wrappers are linked at the levels, as at load, so the library learns from the engine
    // itself whether it runs in the editor.
    void BeforeLevels() override { gd::linking::Install(); }
    template <typename Sheet>
    void Begin() {
        StartEngine();
        gd::gdclass::InstallCallbacks();
        ASSERT_TRUE(gd::gdclass::Register<Beacon>().ok());
        ASSERT_TRUE(gd::gdclass::Register<Sheet>().ok());
        gd::startup::GetHooks().editorSetup = [] {};
        session.start();
        level = Construct(U"Node");
        session.engine().scene->set_name(level, U"Level");
        EXPECT_TRUE(session.engine().scene->add_child(session.root(), level, false, 0));
        if (session.engine().options.editor) {
            fakeengine::variant_set_object(EditedSceneRoot(), level);
        }
    }
    void TearDown() override {
        if (fakeengine::Object* editor = session.engine().singleton("EditorInterface")) {
            fakeengine::variant_destroy(EditedSceneRoot(), "test");
            editor->properties.erase("edited_scene_root");
        }
        if (level != nullptr) {
            Destroy(level);
        }
        gd::gdclass::UnregisterAll();
        StopEngine();
    }
    fakeengine::Variant& EditedSceneRoot() {
        return session.engine().singleton("EditorInterface")->properties["edited_scene_root"];
    }
    // The scene's nodes, added under Level, which sends READY.
    fakeengine::Object* Enter(std::string_view path) {
        fakeengine::Engine& engine = session.engine();
        fakeengine::Variant loaded{};
        engine.resources->load(path, "PackedScene", 1, loaded);
        fakeengine::Object* packed = fakeengine::variant_object(loaded);
        fakeengine::Object* node =
            packed != nullptr ? engine.resources->instantiate(packed) : nullptr;
        fakeengine::variant_destroy(loaded, "test");
        EXPECT_NE(node, nullptr) << path;
        if (node != nullptr) {
            EXPECT_TRUE(engine.scene->add_child(level, node, false, 0));
        }
        return node;
    }
    std::string Stored(fakeengine::Object* node, std::string_view property) {
        const auto found = node->properties.find(property);
        return found == node->properties.end()
                   ? "<none>"
                   : fakeengine::to_utf8(fakeengine::variant_stringify(found->second, "test"));
    }
    std::vector<std::string> Warnings() { return WarningsOf(session); }
    fakeengine::Object* level = nullptr;
};

TEST_F(SceneChildren, AReplacedChildTakesTheOldPlaceAndTheStoredValuesItsClassAlsoHas) {
    Begin<SheetOf<false>>();
    fakeengine::Object* sheet = Enter("res://sheet.tscn");
    ASSERT_NE(sheet, nullptr);
    fakeengine::Object* button = session.node_at(U"/root/Level/Sheet/Title");
    fakeengine::Object* icon = session.node_at(U"/root/Level/Sheet/Title/Icon");
    fakeengine::Object* marker = session.node_at(U"/root/Level/Sheet/Stand/Marker");
    EXPECT_EQ(marker, nullptr) << "replaced while the scene entered the tree";
    SheetOf<false>* value = SheetOf<false>::last;
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->readied, 1);
    EXPECT_EQ(Warnings(),
              (std::vector<std::string>{
                  "tarnwick DeclarativeChildren[TestSheet]: converting /root/Level/Sheet/Title "
                  "into Label (previously Button)",
                  "tarnwick DeclarativeChildren[TestSheet]: converting /root/Level/Sheet/Gauge "
                  "into ProgressBar (previously Node3D)",
                  "tarnwick DeclarativeChildren[TestSheet]: converting /root/Level/Sheet/Lamp "
                  "into Node3D (previously TestBeacon)"}));
    // In the old node's place, with its children, groups and owner; a node found at a longer
    // path is named after the member; a missing one is added last, owned by no one.
    EXPECT_EQ(session.tree_dump(sheet), "Sheet (TestSheet)\n"
                                        "  Before (Node) owner=Sheet\n"
                                        "  Title (Label) owner=Sheet groups=captions\n"
                                        "    Icon (Node) owner=Sheet\n"
                                        "  After (Node) owner=Sheet\n"
                                        "  Stand (Node) owner=Sheet\n"
                                        "    Gauge (ProgressBar) owner=Sheet\n"
                                        "  Lamp (Node3D) owner=Sheet\n"
                                        "  Beacon (TestBeacon) owner=Sheet\n"
                                        "  Note (Label)\n");
    fakeengine::Object* label = session.node_at(U"/root/Level/Sheet/Title");
    fakeengine::Object* gauge = session.node_at(U"/root/Level/Sheet/Stand/Gauge");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(button, label) << "the path now leads to the replacement";
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(session.node_at(U"/root/Level/Sheet/Title/Icon"), icon);
    // The button's stored values that a label also stores; the marker's visibility but not its
    // position, which a progress bar has not.
    const std::pair<std::string_view, std::string> carried[] = {
        {"text", "Start"},
        {"visible", "false"},
        {"modulate", "(1.0, 0.5, 0.0, 1.0)"},
        {"mouse_filter", "2"},
    };
    for (const auto& [property, expected] : carried) {
        EXPECT_EQ(Stored(label, property), expected) << property;
    }
    EXPECT_EQ(Stored(gauge, "visible"), "false");
    EXPECT_EQ(Stored(gauge, "position"), "<none>");
    EXPECT_EQ(Stored(label, "name"), "<none>") << "a node's name is no stored value";
    // The members hold the nodes now in the tree, or the game value behind one.
    EXPECT_EQ(value->title.engine_pointer(), label);
    EXPECT_EQ(value->gauge.engine_pointer(), gauge);
    fakeengine::Object* lamp = session.node_at(U"/root/Level/Sheet/Lamp");
    fakeengine::Object* beacon = session.node_at(U"/root/Level/Sheet/Beacon");
    EXPECT_EQ(value->lamp.engine_pointer(), lamp);
    ASSERT_NE(value->beacon, nullptr);
    EXPECT_EQ(gd::internal::ExtensionInstanceLookup(beacon).instance, value->beacon);
    EXPECT_EQ(value->note.engine_pointer(), session.node_at(U"/root/Level/Sheet/Note"));
    // The nodes replaced wait for the end of the frame to go.
    const std::size_t queued = session.engine().scene->delete_queue().size();
    EXPECT_EQ(queued, 3u);
    session.frames(1);
    EXPECT_TRUE(session.engine().scene->delete_queue().empty());
}

class EditedSceneChildren : public SceneChildren, public ::testing::WithParamInterface<bool> {
protected:
    EditedSceneChildren() : SceneChildren(true) {}
};

TEST_P(EditedSceneChildren, NodesMadeOrSwappedInBelongToTheEditedSceneAndOnlyToolsRunReady) {
    const bool tool = GetParam();
    if (tool) {
        Begin<SheetOf<true>>();
    } else {
        Begin<SheetOf<false>>();
    }
    fakeengine::Object* sheet = Enter("res://sheet.tscn");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(session.tree_dump(sheet), "Sheet (TestSheet)\n"
                                        "  Before (Node) owner=Sheet\n"
                                        "  Title (Label) owner=Level groups=captions\n"
                                        "    Icon (Node) owner=Sheet\n"
                                        "  After (Node) owner=Sheet\n"
                                        "  Stand (Node) owner=Sheet\n"
                                        "    Gauge (ProgressBar) owner=Level\n"
                                        "  Lamp (Node3D) owner=Level\n"
                                        "  Beacon (TestBeacon) owner=Sheet\n"
                                        "  Note (Label) owner=Level\n");
    const int readied = tool ? SheetOf<true>::last->readied : SheetOf<false>::last->readied;
    EXPECT_EQ(readied, tool ? 1 : 0);
    EXPECT_EQ(Warnings().size(), 3u);
    session.frames(1); // the replaced nodes go
}

INSTANTIATE_TEST_SUITE_P(ToolOrNot, EditedSceneChildren, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ToolClass" : "OtherClass";
                         });

// Game classes listing a stored "tint" of their own, and an unstored "glow".
template <int Kind>
class TintedOf : public gd::gdclass::Extension<TintedOf<Kind>, gd::Node> {
public:
    std::optional<std::vector<gd::gdclass::PropertyInfo>> GetPropertyList() override {
        return std::vector<gd::gdclass::PropertyInfo>{
            {"", "tint", 0, "", gd::gdextension::variant_type::integer, 6, {}},
            {"", "glow", 0, "", gd::gdextension::variant_type::integer, 4, {}},
        };
    }
    static gd::gdclass::ClassDescription describe() {
        return Describe<TintedOf>(Kind == 0 ? "TestTinted" : "TestShade", "Node").Done();
    }
};

// Records of children: a node record holding a record that holds a bar, and one left out.
struct Screen : gd::Node {
    gd::ProgressBar Bar;
};
struct Frame : gd::Node3D {
    Screen screen;
};
struct Skipped : gd::Node {
    gd::Node never;
};
// A record that is no node, whose members bind under the instance's own node.
struct Captions {
    gd::Label first;
    gd::Label second;
};
// A record embedding a game class.
struct Shield {
    Badge* badge = nullptr;
    gd::Label glow;
};

// The game classes below declare every kind of child member through the builder; each keeps
// the last instance made, so a test can fill or read its members.
template <typename T>
class Declared : public gd::gdclass::Extension<T, gd::Node> {
public:
    Declared() { made = this; }
    // Cast only once the instance is whole: during construction it is not yet a T.
    static T* Last() { return static_cast<T*>(made); }

private:
    inline static Declared* made = nullptr;
};

class Keeper : public Declared<Keeper> {
public:
    gd::Label hint;
    static gd::gdclass::ClassDescription describe() {
        return Describe<Keeper>("TestKeeper", "Node")
            .InternalChild("Hint", &Keeper::hint, "Panel/Hint")
            .Done();
    }
};

class Framed : public Declared<Framed> {
public:
    Frame frame;
    Skipped skipped;
    gd::ProgressBar probe; // found through the nodes Frame's members bound first
    Captions captions;
    gd::Label after;
    static gd::gdclass::ClassDescription describe() {
        return Describe<Framed>("TestFramed", "Node")
            .Child("Frame", &Framed::frame,
                   gd::gdclass::Children<Frame>().Child(
                       "Screen", &Frame::screen,
                       gd::gdclass::Children<Screen>().Child("Bar", &Screen::Bar)))
            .Child("Skipped", &Framed::skipped,
                   gd::gdclass::Children<Skipped>().Child("Never", &Skipped::never), "-")
            .Child("Probe", &Framed::probe, "Frame/Screen/Bar")
            .Group(&Framed::captions, gd::gdclass::Children<Captions>()
                                          .Child("First", &Captions::first)
                                          .Child("Second", &Captions::second))
            .Child("After", &Framed::after)
            .Done();
    }
};

class Captioned : public Declared<Captioned> {
public:
    gd::Label caption;
    Badge* badge = nullptr;
    static gd::gdclass::ClassDescription describe() {
        return Describe<Captioned>("TestCaptioned", "Node")
            .Child("Caption", &Captioned::caption)
            .Child("Badge", &Captioned::badge)
            .Done();
    }
};

class Guarded : public Declared<Guarded> {
public:
    Shield shield;
    static gd::gdclass::ClassDescription describe() {
        return Describe<Guarded>("TestGuarded", "Node")
            .Composite("Shield", &Guarded::shield, &Shield::badge,
                       gd::gdclass::Children<Shield>().Child("Glow", &Shield::glow))
            .Done();
    }
};

class Shaded : public Declared<Shaded> {
public:
    TintedOf<1>* shade = nullptr;
    static gd::gdclass::ClassDescription describe() {
        return Describe<Shaded>("TestShaded", "Node").Child("Shade", &Shaded::shade).Done();
    }
};

class DescribedChildren : public Children {
protected:
    void SetUp() override {
        Children::SetUp();
        ASSERT_TRUE(gd::gdclass::Register<Beacon>().ok());
        ASSERT_TRUE(gd::gdclass::Register<TintedOf<0>>().ok());
        ASSERT_TRUE(gd::gdclass::Register<TintedOf<1>>().ok());
        ASSERT_TRUE(gd::gdclass::Register<Keeper>().ok());
        ASSERT_TRUE(gd::gdclass::Register<Framed>().ok());
        ASSERT_TRUE(gd::gdclass::Register<Captioned>().ok());
        ASSERT_TRUE(gd::gdclass::Register<Guarded>().ok());
        ASSERT_TRUE(gd::gdclass::Register<Shaded>().ok());
    }
    // A node of the game class named Holder, not yet in the tree, with the given children.
    fakeengine::Object* Holder(std::u32string_view class_name,
                               std::vector<fakeengine::Object*> children = {}) {
        fakeengine::Object* holder = Named(class_name, U"Holder");
        for (fakeengine::Object* child : children) {
            EXPECT_TRUE(Tree().add_child(holder, child, false, 0));
        }
        return holder;
    }
    // Puts the holder in the tree, which sends READY and so binds its children.
    void Ready(fakeengine::Object* holder) {
        EXPECT_TRUE(Tree().add_child(session.root(), holder, false, 0));
        added.push_back(holder);
    }
    // Frees the holder made for one case of a table.
    void Done(fakeengine::Object* holder) {
        Destroy(holder);
        added.pop_back();
        session.frames(1); // anything replaced goes
    }
};

TEST_F(DescribedChildren, AMemberKeptToItselfIsAddedAsAnInternalChildAtTheFront) {
    fakeengine::Object* holder = Holder(U"TestKeeper", {Named(U"Node", U"Other")});
    Ready(holder);
    EXPECT_EQ(session.tree_dump(holder), "Holder (TestKeeper)\n"
                                         "  Hint (Label) internal=front\n"
                                         "  Other (Node)\n");
    EXPECT_EQ(Keeper::Last()->hint.engine_pointer(), session.node_at(U"/root/Holder/Hint"));
}

TEST_F(DescribedChildren, ARecordMembersOwnMembersAreBoundUnderItsNodeDepthFirst) {
    fakeengine::Object* frame = Named(U"Node3D", U"Frame");
    Tree().add_child(frame, Named(U"Button", U"Screen"), false, 0); // a Node subclass
    fakeengine::Object* holder = Holder(U"TestFramed", {frame});
    Ready(holder);
    const Framed& value = *Framed::Last();
    // The scene's Screen is taken and Bar made under it before Probe is looked for, so Probe
    // finds Bar; a record of no node binds its members under the holder itself.
    EXPECT_EQ(session.tree_dump(holder), "Holder (TestFramed)\n"
                                         "  Frame (Node3D)\n"
                                         "    Screen (Button)\n"
                                         "      Bar (ProgressBar)\n"
                                         "  First (Label)\n"
                                         "  Second (Label)\n"
                                         "  After (Label)\n");
    fakeengine::Object* bar = session.node_at(U"/root/Holder/Frame/Screen/Bar");
    EXPECT_EQ(value.frame.engine_pointer(), frame);
    EXPECT_EQ(value.frame.screen.engine_pointer(), session.node_at(U"/root/Holder/Frame/Screen"));
    EXPECT_EQ(value.frame.screen.Bar.engine_pointer(), bar);
    EXPECT_EQ(value.probe.engine_pointer(), bar);
    EXPECT_EQ(value.captions.second.engine_pointer(), session.node_at(U"/root/Holder/Second"));
    // A member marked "-" is never looked up or made, and its own members are not walked.
    EXPECT_TRUE(value.skipped.is_null());
    EXPECT_TRUE(value.skipped.never.is_null());
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(DescribedChildren, ANodeTheGameGaveTheMemberIsAddedOrSwappedInButASceneNodeOfItsClassWins) {
    struct Case {
        const char* scene_class; // of the scene's node named Caption; null: none
        bool held_used;
    };
    const Case cases[] = {{nullptr, true}, {"Button", true}, {"Label", false}};
    for (const Case& each : cases) {
        const std::string label = each.scene_class != nullptr ? each.scene_class : "none";
        std::vector<fakeengine::Object*> children;
        if (each.scene_class != nullptr) {
            fakeengine::Object* in_scene =
                Named(fakeengine::from_utf8(each.scene_class), U"Caption");
            fakeengine::Variant text{};
            fakeengine::variant_set_text(text, U"Go", "test");
            in_scene->properties["text"] = text;
            children.push_back(in_scene);
        }
        fakeengine::Object* holder = Holder(U"TestCaptioned", children);
        fakeengine::Object* own = Named(U"Label", U"Mine");
        Captioned& value = *Captioned::Last();
        value.caption = gd::Label(gd::gdreference::RawObject(own));
        Ready(holder);
        fakeengine::Object* bound = session.node_at(U"/root/Holder/Caption");
        ASSERT_NE(bound, nullptr) << label;
        EXPECT_EQ(bound == own, each.held_used) << label;
        EXPECT_EQ(value.caption.engine_pointer(), bound) << label;
        if (each.scene_class != nullptr) {
            const auto text = bound->properties.find("text");
            ASSERT_NE(text, bound->properties.end()) << label;
            EXPECT_EQ(fakeengine::variant_stringify(text->second, "test"), U"Go");
        }
        if (!each.held_used) {
            Destroy(own); // the game's node, left out of the scene
        }
        Done(holder);
    }
}

TEST_F(DescribedChildren, AHeldNodeThatIsGoneIsNotUsedAndAnOwnedOneIsHandedToTheTree) {
    // The game's node was freed before READY: a new one is made instead of touching it.
    fakeengine::Object* holder = Holder(U"TestCaptioned");
    fakeengine::Object* gone = Named(U"Label", U"Gone");
    Captioned::Last()->caption = gd::Label(gd::gdreference::RawObject(gone));
    Destroy(gone);
    Ready(holder);
    fakeengine::Object* made = session.node_at(U"/root/Holder/Caption");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Captioned::Last()->caption.engine_pointer(), made);
    Done(holder);

    // The game owns its node: once in the tree, the sweep of owned references leaves it there.
    holder = Holder(U"TestCaptioned");
    fakeengine::Object* own = Named(U"Label", U"Own");
    Captioned::Last()->caption = gd::Label(
        gd::gdreference::OwnObject(own, [](void* object) { gd::internal::Free(object); }));
    Ready(holder);
    EXPECT_EQ(session.node_at(U"/root/Holder/Caption"), own);
    session.frames(3);
    EXPECT_TRUE(session.engine().objects.alive(own));
    EXPECT_EQ(session.node_at(U"/root/Holder/Caption"), own);
    EXPECT_EQ(Captioned::Last()->caption.engine_pointer(), own);
}

TEST_F(DescribedChildren, ACompositeBindsOnlyASceneNodeOfItsEmbeddedGameClass) {
    struct Case {
        std::u32string scene_class; // of the scene's node named Shield; empty: none
        bool bound;
        std::string warning;
    };
    const Case cases[] = {
        {U"TestBadge", true, ""},
        {U"", false,
         "classdb: composite-binding field Shield expects scene child Shield but none was "
         "found; skipping"},
        {U"TestBeacon", false,
         "classdb: composite-binding field Shield has embedded *TestBadge but scene node Shield "
         "is *TestBeacon"},
        {U"Node", false, ""}, // no game node: passed over without a word
    };
    for (const Case& each : cases) {
        const std::string label = fakeengine::to_utf8(each.scene_class);
        const std::size_t warned = Warnings().size();
        std::vector<fakeengine::Object*> children;
        if (!each.scene_class.empty()) {
            children.push_back(Named(each.scene_class, U"Shield"));
        }
        fakeengine::Object* holder = Holder(U"TestGuarded", children);
        const std::string before = session.tree_dump(holder);
        Ready(holder);
        const Shield& shield = Guarded::Last()->shield;
        EXPECT_EQ(shield.badge != nullptr, each.bound) << label;
        if (each.bound) {
            fakeengine::Object* node = session.node_at(U"/root/Holder/Shield");
            EXPECT_EQ(gd::internal::ExtensionInstanceLookup(node).instance, shield.badge);
            // The composite's own members go under the node it bound to.
            EXPECT_EQ(shield.glow.engine_pointer(), session.node_at(U"/root/Holder/Shield/Glow"));
        } else {
            EXPECT_EQ(session.tree_dump(holder), before) << label << ": nothing made or replaced";
            EXPECT_TRUE(shield.glow.is_null()) << label;
        }
        const std::vector<std::string> warnings = Warnings();
        if (each.warning.empty()) {
            EXPECT_EQ(warnings.size(), warned) << label;
        } else {
            ASSERT_EQ(warnings.size(), warned + 1) << label;
            EXPECT_EQ(warnings.back(), each.warning);
        }
        Done(holder);
    }
}

TEST_F(DescribedChildren, PropertiesAGameNodeListsItselfAreCarriedWhenStored) {
    fakeengine::Object* old_node = Named(U"TestTinted", U"Shade");
    for (const char* property : {"tint", "glow"}) {
        fakeengine::Variant value{};
        fakeengine::variant_set_integer(value, 7);
        old_node->properties[property] = value;
    }
    fakeengine::Object* holder = Holder(U"TestShaded", {old_node});
    ::testing::internal::CaptureStderr();
    Ready(holder);
    ::testing::internal::GetCapturedStderr();
    fakeengine::Object* shade = session.node_at(U"/root/Holder/Shade");
    ASSERT_NE(shade, nullptr);
    EXPECT_NE(shade, old_node);
    ASSERT_NE(Shaded::Last()->shade, nullptr);
    EXPECT_EQ(gd::internal::ExtensionInstanceLookup(shade).instance, Shaded::Last()->shade);
    EXPECT_EQ(shade->properties.count("tint"), 1u);
    EXPECT_EQ(shade->properties.count("glow"), 0u) << "listed, but not stored";
    session.frames(1);
}

} // namespace
} // namespace children_cases
