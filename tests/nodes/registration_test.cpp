// The tool classes reach the engine in their order, with the tool flag where the editor needs
// their callbacks.
#include "classdb/Node/Node.h"
#include "classdb/Sprite3D/Sprite3D.h"
#include "classdb/Timer/Timer.h"
#include "internal/gdclass/gdclass.h"
#include "pkg/hpbar/gohpbar.h"
#include "pkg/tools/env/registered.h"
#include "pkg/tools/imports/registered.h"
#include "pkg/tools/tools.h"
#include "pkg/tools/vfx/registered.h"
#include "tree_fixture.h"
#include "variant/owned.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// An otherwise empty fixture. Each test registers the classes it needs itself, since the session's
// list of classes is what is being examined.
class ToolRegistration : public TreeFixture {};

TEST_F(ToolRegistration, AllSevenInOrder) {
    const gd::Result<void> registered = pkg::tools::Init();
    ASSERT_TRUE(registered) << registered.error().message();
    const std::vector<std::string> names = session->registered_classes();
    const std::vector<std::string> expected = {"GoColorsScene", "GoColorType", "GoColorCategory",
                                               "ImportGLB",     "GoEnv3D",     "GoTestPreviews",
                                               "GoVFX"};
    std::vector<std::string> ours;
    // Walking the session's list, not the expected one, keeps the engine's order. Classes that are
    // not tools, such as GoMainLoop, are dropped.
    for (const std::string& name : names) {
        if (std::find(expected.begin(), expected.end(), name) != expected.end()) {
            ours.push_back(name);
        }
    }
    // Comparing whole lists catches a missing class, a wrong order and a repeated registration at
    // once, because a name registered twice would be collected twice.
    EXPECT_EQ(ours, expected);
    for (const char* name : {"GoColorsScene", "GoEnv3D", "GoTestPreviews"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(session->registered_class(name), nullptr);
    }
    // A second Init is refused rather than registering anything twice.
    EXPECT_FALSE(pkg::tools::Init());
}

TEST_F(ToolRegistration, HealthBarRegistersItsOperationsAndNoNodeBaseOnes) {
    // Registers this class alone, without the tools' Init, so the test depends on no other class.
    ASSERT_TRUE(gd::gdclass::Register<pkg::hpbar::GoHPBar>());
    const fakeengine::ExtensionClass* bar = session->registered_class("GoHPBar");
    ASSERT_NE(bar, nullptr);
    std::vector<std::string> methods;
    for (const auto& method : bar->methods) {
        methods.push_back(method.name);
    }
    // The virtuals it overrides are methods by name too; it extends Node3D directly.
    EXPECT_EQ(methods, (std::vector<std::string>{"physics_process", "ready", "update"}));
    const auto* update = bar->find_method("update");
    ASSERT_NE(update, nullptr);
    // Both arguments carry the same type number, and their names are made from their position,
    // counting from 1.
    EXPECT_EQ(update->argument_types, (std::vector<std::uint32_t>{3, 3}));
    EXPECT_EQ(update->argument_names, (std::vector<std::string>{"arg_1", "arg_2"}));
}

TEST_F(ToolRegistration, EachClassShowsTheEngineItsParentMethodsAndProperties) {
    ASSERT_TRUE(pkg::tools::Init());
    // One row per class: its parent, then its complete method and property lists. An empty list
    // means that the class must have none, not that the list goes unchecked.
    struct Case {
        const char* name;
        const char* parent;
        std::vector<std::string> methods;
        std::vector<std::string> properties;
    };
    // The two Node3D tools share the node operations but differ at the edges: GoEnv3D has "init"
    // and "set", while GoVFX has "play" and no "set". Method names are expected in alphabetical
    // order, and the comparison depends on that order.
    const Case cases[] = {
        {"GoColorsScene", "Node", {"ready"}, {}},
        {"GoColorType", "Node", {}, {"color_1", "color_2", "color_3"}},
        {"GoColorCategory", "Node", {}, {}},
        {"ImportGLB", "Object", {"iterate"}, {}},
        {"GoEnv3D",
         "Node3D",
         {"add_to_group", "call_group", "exit", "get", "get_property_list", "init", "rpc_config",
          "set", "tree", "viewport"},
         {}},
        {"GoTestPreviews", "Control", {"ready", "shortcut_input"}, {}},
        {"GoVFX",
         "Node3D",
         {"add_to_group", "call_group", "exit", "get", "get_property_list", "play", "rpc_config",
          "tree", "viewport"},
         {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const fakeengine::ExtensionClass* found = session->registered_class(each.name);
        // Stops the test here on a missing class, because the lines after it read through the
        // pointer.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->parent, each.parent);
        std::vector<std::string> methods;
        for (const auto& method : found->methods) {
            methods.push_back(method.name);
        }
        EXPECT_EQ(methods, each.methods);
        std::vector<std::string> properties;
        for (const auto& property : found->properties) {
            properties.push_back(property.name);
            // Stored and shown in the editor; the colours are held as any variant.
            EXPECT_EQ(property.usage & 6u, 6u);
        }
        EXPECT_EQ(properties, each.properties);
    }
    // The table compares method names only, so the argument count of "iterate" is checked
    // separately.
    const auto* iterate = session->registered_class("ImportGLB")->find_method("iterate");
    ASSERT_NE(iterate, nullptr);
    EXPECT_EQ(iterate->argument_types.size(), 1u);
}

TEST_F(ToolRegistration, AColorEntryMadeByTheEngineStoresItsColours) {
    // The engine can make a GoColorType by name only once the class is registered, so Init has to
    // precede Add.
    ASSERT_TRUE(pkg::tools::Init());
    const gd::Node entry(Add("GoColorType", U"Red"));
    const gd::String::Name name("color_2");
    // Red with full alpha: the channels differ, so a swapped or dropped channel shows in the three
    // checks below.
    entry.set(name, gd::Any::New(gd::Color{1, 0, 0, 1}));
    const gd::Any read = entry.get(name);
    ASSERT_EQ(read.Type(), gd::Type::Color);
    EXPECT_EQ(read.Color().R, 1.0f);
    EXPECT_EQ(read.Color().G, 0.0f);
    EXPECT_EQ(read.Color().A, 1.0f);
    // Fetches the property afresh at each use and checks that it is still a colour, so the checks
    // below see what the entry holds now and not an earlier copy.
    const auto read_back = [&] {
        const gd::Any again = entry.get(name);
        EXPECT_EQ(again.Type(), gd::Type::Color);
        return again.Color();
    };
    // A value that is no colour is refused and the colour stays; Nil resets it to zero.
    entry.set(name, gd::Any::New(std::string("red")));
    EXPECT_EQ(read_back().R, 1.0f);
    // An empty Any stands for Nil. Red goes from 1 to 0 and alpha from 1 to 0 as well, so the
    // reset gives transparent black and not opaque black.
    entry.set(name, gd::Any{});
    const gd::Color zero = read_back();
    EXPECT_EQ(zero.R, 0.0f);
    EXPECT_EQ(zero.A, 0.0f);
    // A fresh entry holds transparent black.
    const gd::Node fresh(Add("GoColorType", U"Fresh"));
    // Reads a property that was never set, on a second entry, so nothing written above can
    // influence the result.
    const gd::Any initial = fresh.get("color_3");
    ASSERT_EQ(initial.Type(), gd::Type::Color);
    EXPECT_EQ(initial.Color().A, 0.0f);
}

TEST_F(ToolRegistration, AHealthBarNodeBindsOnReadyAndFollowsItsTimerEachPhysicsStep) {
    ASSERT_TRUE(gd::gdclass::Register<pkg::hpbar::GoHPBar>());
    // The bar is built outside the tree so that its timer, sprite and progress bar are already
    // below it when it enters and becomes ready.
    fakeengine::Object* bar = Loose("GoHPBar");
    fakeengine::Object* timer = Add("Timer", U"Timer", bar);
    fakeengine::Object* sprite = Add("Sprite3D", U"Sprite3D", bar);
    // The inner Add runs first and its result is the parent of the outer one, which gives
    // Sprite3D/SubViewport/ProgressBar.
    Add("ProgressBar", U"ProgressBar", Add("SubViewport", U"SubViewport", sprite));
    // Establishes that the sprite starts visible; without this the later hidden state would not
    // show that ready changed anything.
    ASSERT_TRUE(gd::Sprite3D(sprite).is_visible());
    session->frame(); // the root is ready from its first frame
    // Entering the tree is the step that triggers ready. It comes after the children are in place
    // and after the root's first frame.
    engine().scene->add_child(session->root(), bar, false, 0);
    // Ready ran through the registration and hid the sprite.
    EXPECT_FALSE(gd::Sprite3D(sprite).is_visible());
    // The wait is set before start, and it is short enough to run out within the ten frames
    // stepped further down, after which the sprite must be hidden again.
    gd::Timer(timer).set_wait_time(0.1);
    gd::Timer(timer).start();
    session->frame();
    EXPECT_TRUE(gd::Sprite3D(sprite).is_visible()) << "the physics step shows it while it runs";
    session->frames(10);
    EXPECT_FALSE(gd::Sprite3D(sprite).is_visible());
}

TEST_F(ToolRegistration, AnEffectNodeAnswersItsPlayButtonThroughTheEngine) {
    ASSERT_TRUE(pkg::tools::Init());
    // Built loose for the same reason as the health bar: the AnimationPlayer has to be a child
    // before the effect enters the tree.
    fakeengine::Object* effect = Loose("GoVFX");
    Add("AnimationPlayer", U"AnimationPlayer", effect);
    engine().scene->add_child(session->root(), effect, false, 0);
    const gd::Node node(effect);
    // "play" is read as a property and answers with something callable, while a name the effect
    // does not know, "volume", gives Nil.
    EXPECT_EQ(node.get("play").Type(), gd::Type::Callable);
    EXPECT_TRUE(node.get("volume").IsNil());
}

TEST_F(ToolRegistration, OutsideTheEditorThePaletteSceneRootFreesItselfWhenReady) {
    ASSERT_TRUE(pkg::tools::Init());
    fakeengine::Object* scene = Add("GoColorsScene", U"Colors");
    // The id is copied while the node still exists. After the frame the node has been freed, so
    // the pointer must not be read again.
    const std::uint64_t id = scene->id;
    session->frame();
    // Looking the id up in the engine's object table tells whether the node is gone without
    // touching its memory.
    EXPECT_EQ(engine().objects.find(id), nullptr);
}

} // namespace

namespace {

// Everything the engine holds of the tool classes, line by line: parents, properties with their
// types and hints, methods with their arguments and results.
TEST_F(ToolRegistration, TheToolClassesAsTheEngineSeesThem) {
    // Registration through Init is all that the dump needs; no node is made, so the text depends
    // only on what was declared.
    ASSERT_TRUE(pkg::tools::Init());
    // The raw string opens with a line break so that its first line can start at the margin; the
    // comparison puts the same break in front of the dump. The text is compared exactly, so a
    // change in the order, a type, a usage number or a trailing line fails the test.
    const std::string expected = R"(
class GoMainLoop : SceneTree exposed
class GoColorsScene : Node exposed
  method ready() flags=0 ptrcall
class GoColorType : Node exposed
  property color_1: Color class="" hint=0 "" usage=6
  property color_2: Color class="" hint=0 "" usage=6
  property color_3: Color class="" hint=0 "" usage=6
class GoColorCategory : Node exposed
class ImportGLB : Object exposed
  method iterate(arg_1: Object usage=6) flags=0 ptrcall
class GoEnv3D : Node3D exposed
  method add_to_group(arg_1: String usage=6) flags=0 ptrcall
  method call_group(arg_1: String usage=6, arg_2: String usage=6, arg_3: Array usage=6) flags=0 ptrcall
  method exit() flags=0 ptrcall
  method get(arg_1: String usage=6) -> result: Nil usage=131078 flags=0 ptrcall
  method get_property_list() -> result: Array usage=6 flags=0 ptrcall
  method init() flags=0 ptrcall
  method rpc_config(arg_1: String usage=6, arg_2: Dictionary usage=6) flags=0 ptrcall
  method set(arg_1: String usage=6, arg_2: Nil usage=131078) -> result: bool usage=6 flags=0 ptrcall
  method tree() -> result: Object usage=6 flags=0 ptrcall
  method viewport() -> result: Object usage=6 flags=0 ptrcall
class GoTestPreviews : Control exposed
  method ready() flags=0 ptrcall
  method shortcut_input(arg_1: Object usage=6) flags=0 ptrcall
class GoVFX : Node3D exposed
  method add_to_group(arg_1: String usage=6) flags=0 ptrcall
  method call_group(arg_1: String usage=6, arg_2: String usage=6, arg_3: Array usage=6) flags=0 ptrcall
  method exit() flags=0 ptrcall
  method get(arg_1: String usage=6) -> result: Nil usage=131078 flags=0 ptrcall
  method get_property_list() -> result: Array usage=6 flags=0 ptrcall
  method play() flags=0 ptrcall
  method rpc_config(arg_1: String usage=6, arg_2: Dictionary usage=6) flags=0 ptrcall
  method tree() -> result: Object usage=6 flags=0 ptrcall
  method viewport() -> result: Object usage=6 flags=0 ptrcall
)";
    EXPECT_EQ("\n" + session->registration_dump(), expected);
}

// The object and array types the engine is told, beyond the variant types the dump shows.
TEST_F(ToolRegistration, ObjectAndArrayTypesCarryTheirClassAndHint) {
    using gd::gdclass::Hint;
    // Checks one type in one method of a class description. This reads the description directly,
    // without registering anything.
    struct Case {
        // Held by value, because describe() returns a fresh description and the loop keeps
        // pointers and references into it.
        gd::gdclass::ClassDescription description;
        const char* method;
        bool result; // the result's type, else the first argument's
        // Empty when the type names no class, as for arrays and strings.
        const char* class_name;
        Hint hint;
        const char* hint_string;
    };
    // The method names here are the C++ spellings, such as "Iterate", since they are compared with
    // `operation`; the engine sees "iterate". "Tree" and "Viewport" both return objects, but only
    // the latter, whose class is a node, has the node hint.
    const Case cases[] = {
        {pkg::tools::imports::ImportGLB::describe(), "Iterate", false, "Node", Hint::NodeType,
         "Node"},
        {pkg::tools::vfx::GoVFX::describe(), "Tree", true, "SceneTree", Hint::None, "SceneTree"},
        {pkg::tools::vfx::GoVFX::describe(), "Viewport", true, "Viewport", Hint::NodeType,
         "Viewport"},
        {pkg::tools::env::GoEnv3D::describe(), "GetPropertyList", true, "", Hint::ArrayType, ""},
        {pkg::tools::env::GoEnv3D::describe(), "CallGroup", false, "", Hint::None, ""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.description.name) + "." + each.method);
        const gd::gdclass::MethodDescription* found = nullptr;
        for (const auto& method : each.description.methods) {
            // Keeps the pointer found so far when a method does not match, so the search ends with
            // the matching method, or with null if there is none.
            found = method.operation == each.method ? &method : found;
        }
        ASSERT_NE(found, nullptr);
        // Picks the result or the first argument as the row asks. at(0) throws for a method
        // without arguments instead of reading past the end.
        const gd::gdclass::TypeDescription& type =
            each.result ? found->result : found->arguments.at(0);
        EXPECT_EQ(type.class_name, each.class_name);
        EXPECT_EQ(type.hint, each.hint);
        EXPECT_EQ(type.hint_string, each.hint_string);
    }
    // The property list is an array of Dictionaries; the call_group values an untyped Array.
    const auto env = pkg::tools::env::GoEnv3D::describe();
    // The element type is not part of the table above, so the two array cases are looked up again
    // by operation name.
    for (const auto& method : env.methods) {
        if (method.operation == "GetPropertyList") {
            EXPECT_EQ(method.result.element, gd::gdextension::variant_type::dictionary);
        }
        if (method.operation == "CallGroup") {
            // The count is asserted first because operator[] does not check its index, and the
            // list of values is the third argument, index 2.
            ASSERT_EQ(method.arguments.size(), 3u);
            // The array type with no hint is what makes it untyped: unlike the property list, it
            // declares no element type to the engine.
            EXPECT_EQ(method.arguments[2].type, gd::gdextension::variant_type::array);
            EXPECT_EQ(method.arguments[2].hint, Hint::None);
        }
    }
}

} // namespace
