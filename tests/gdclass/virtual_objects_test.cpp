// Virtuals taking engine objects: input events reaching the game's Input, ShortcutInput and
// UnhandledInput borrowed for the call, null events, refused signatures and object results.
#include "classdb/InputEvent/InputEvent.h"
#include "classdb/InputEventKey/InputEventKey.h"
#include "classdb/Node/Node.h"
#include "core/classdb.h"
#include "core/objects.h"
#include "core/scene.h"
#include "engine_test.h"
#include "internal/gdclass/gdclass.h"
#include "internal/linking/linking.h"
#include "variant/Object/Object.h"
#include "variant/owned.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace virtual_objects_cases {
namespace {

namespace fs = std::filesystem;
using gd::gdclass::Describe;

// What the overrides saw, in call order: "<stage> <class> <keycode> <pause state>".
std::vector<std::string>& Seen() {
    static std::vector<std::string> seen;
    return seen;
}

void Record(std::string_view stage, const gd::InputEvent& event) {
    std::string entry(stage);
    if (event.is_null()) {
        Seen().push_back(entry + " null");
        return;
    }
    const auto [key, is_key] = gd::Object::As<gd::InputEventKey>(event);
    entry += is_key
                 ? " key " + std::to_string(static_cast<std::int64_t>(key.get_physical_keycode()))
                 : " other";
    entry += event.is_action_pressed("menu_pause", false, false) ? " pause-pressed" : " pause-idle";
    Seen().push_back(entry);
}

class Listener : public gd::gdclass::Extension<Listener, gd::Node> {
public:
    void Input(gd::InputEvent event) { Record("input", event); }
    void ShortcutInput(const gd::InputEvent& event) { Record("shortcut", event); }
    void UnhandledInput(gd::InputEvent event) { Record("unhandled", event); }

    static gd::gdclass::ClassDescription describe(const char* name, bool tool) {
        auto describe = Describe<Listener>(name, "Node");
        if (tool) {
            describe.Tool();
        }
        // Checked against the wrapper's declarations at compile time, then at registration.
        return describe.Virtual("Input", &Listener::Input, gd::Node::Virtuals::Input)
            .Virtual("ShortcutInput", &Listener::ShortcutInput, gd::Node::Virtuals::ShortcutInput)
            .Virtual("UnhandledInput", &Listener::UnhandledInput,
                     gd::Node::Virtuals::UnhandledInput)
            .Done();
    }
};

// Shapes the wrapper's declarations refuse at compile time.
namespace checks {
using gd::gdclass::detail::MatchesVirtual;
using Input = decltype(+gd::Node::Virtuals::Input);
struct Game {
    void ByValue(gd::InputEvent) {}
    void ByReference(const gd::InputEvent&) {}
    void OtherClass(gd::Node) {}
    void TwoEvents(gd::InputEvent, gd::InputEvent) {}
};
static_assert(MatchesVirtual<decltype(&Game::ByValue), Input>::value);
static_assert(MatchesVirtual<decltype(&Game::ByReference), Input>::value);
static_assert(!MatchesVirtual<decltype(&Game::OtherClass), Input>::value);
static_assert(!MatchesVirtual<decltype(&Game::TwoEvents), Input>::value);
} // namespace checks

class Mistaken : public gd::gdclass::Extension<Mistaken, gd::Node> {
public:
    void TakesNode(gd::Node) {}
    void TakesText(std::string) {}
    void TakesTwo(gd::InputEvent, gd::InputEvent) {}
};

// An engine base with a virtual that gives an object back, as a real engine's wrapper may have.
struct GivingBase {
    static constexpr std::string_view class_name = "Node";
    struct Virtuals {
        struct virtual_make_helper {
            static constexpr std::string_view name = "_make_helper";
            using Result = gd::Node;
            static constexpr std::array<std::int32_t, 0> argument_types = {};
            static constexpr std::array<std::string_view, 0> argument_classes = {};
            static constexpr std::int32_t result_type = 24;
            static constexpr std::string_view result_class = "Node";
        };
        using All = gd::internal::TypeList<virtual_make_helper>;
    };
};

class Giver : public gd::gdclass::Extension<Giver, GivingBase> {
public:
    gd::Node MakeHelper() { return {}; }
};

constexpr std::string_view kProject = R"(config_version=5

[input]

menu_pause={
"deadzone": 0.5,
"events": [Object(InputEventKey,"physical_keycode":4194305,"pressed":false)]
}
)";

// A project with "menu_pause" on Escape; the script presses it in frame 2, releases it in frame 3
// and presses Space, which no action has, in frame 4, then a mouse button in frame 5.
fakeengine::Options ScriptedProject(const fs::path& folder, bool editor = false) {
    fs::create_directories(folder);
    std::ofstream(folder / "project.godot") << kProject;
    std::ofstream(folder / "input.txt")
        << "2=Object(InputEventKey,\"physical_keycode\":4194305,\"pressed\":true)\n"
           "3=Object(InputEventKey,\"physical_keycode\":4194305,\"pressed\":false)\n"
           "4=Object(InputEventKey,\"physical_keycode\":32,\"pressed\":true)\n"
           "5=Object(InputEventMouseButton,\"button_index\":1,\"pressed\":true)\n";
    fakeengine::Options options;
    options.project_dir = folder.string();
    options.input_script = (folder / "input.txt").string();
    options.editor = editor;
    return options;
}

fs::path FreshFolder() {
    std::random_device seed;
    return fs::temp_directory_path() / ("virtual_objects_" + std::to_string(seed()));
}

// A base of its own, so the folder exists before the engine's options name its files.
struct ProjectFolder {
    fs::path folder_ = FreshFolder();
};

class VirtualObjects : private ProjectFolder,
                       public gdclass_test::EngineTest<::testing::TestWithParam<bool>> {
protected:
    VirtualObjects() : EngineTest(ScriptedProject(folder_, GetParam())) {}
    // The overrides call engine methods of the event.
    void BeforeLevels() override { gd::linking::Install(); }
    void SetUp() override {
        Seen().clear();
        StartEngine();
    }
    void TearDown() override {
        gd::gdclass::UnregisterAll();
        StopEngine();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
};

TEST_P(VirtualObjects, EventsAreBorrowedForTheCallAndNullGivesTheNullReference) {
    const bool editor = GetParam();
    ASSERT_TRUE(gd::gdclass::Register(Listener::describe("TestListener", false)).ok());
    ASSERT_TRUE(gd::gdclass::Register(Listener::describe("TestToolListener", true)).ok());

    fakeengine::Object* event = Construct(U"InputEventKey");
    ASSERT_NE(event, nullptr);
    const std::int64_t references = event->references;
    fakeengine::Object* none = nullptr;

    struct Case {
        std::u32string_view class_name;
        bool bound; // in the editor only tool classes have their virtuals called
    };
    for (const Case& c : {Case{U"TestListener", !editor}, Case{U"TestToolListener", true}}) {
        Seen().clear();
        fakeengine::Object* node = Construct(c.class_name);
        ASSERT_NE(node, nullptr);
        const void* with_event[] = {&event};
        const void* with_none[] = {&none};
        EXPECT_EQ(fakeengine::call_virtual(*node, "_input", with_event, nullptr), c.bound);
        EXPECT_EQ(fakeengine::call_virtual(*node, "_shortcut_input", with_none, nullptr), c.bound);
        EXPECT_EQ(fakeengine::call_virtual(*node, "_unhandled_input", with_event, nullptr),
                  c.bound);
        // Not overridden.
        EXPECT_FALSE(fakeengine::call_virtual(*node, "_unhandled_key_input", with_event, nullptr));
        const std::vector<std::string> expected =
            c.bound ? std::vector<std::string>{"input key 0 pause-idle", "shortcut null",
                                               "unhandled key 0 pause-idle"}
                    : std::vector<std::string>{};
        EXPECT_EQ(Seen(), expected);
        // The engine's reference is the only one, before and after.
        EXPECT_EQ(event->references, references);
        Destroy(node);
    }
    Destroy(event);
}

TEST_P(VirtualObjects, MismatchedShapesAreRefusedWithNothingRegistered) {
    gdclass_test::MismatchedVirtual cases[] = {
        {"TestNodeInput",
         Describe<Mistaken>("TestNodeInput", "Node").Virtual("Input", &Mistaken::TakesNode).Done(),
         "\nis func(TestNodeInput, type 24 Node) want func(Receiver, type 24 InputEvent)"},
        {"TestTextInput",
         Describe<Mistaken>("TestTextInput", "Node")
             .Virtual("ShortcutInput", &Mistaken::TakesText)
             .Done(),
         "\nis func(TestTextInput, type 4) want func(Receiver, type 24 InputEvent)"},
        {"TestTwoInputs",
         Describe<Mistaken>("TestTwoInputs", "Node")
             .Virtual("UnhandledInput", &Mistaken::TakesTwo)
             .Done(),
         "\nis func(TestTwoInputs, type 24 InputEvent, type 24 InputEvent) want func(Receiver, "
         "type 24 InputEvent)"},
    };
    ExpectVirtualsRefused(session, cases);
}

TEST_P(VirtualObjects, AnObjectResultIsRefusedAtRegistration) {
    const auto result = gd::gdclass::Register(
        Describe<Giver>("TestGiver", "Node").Virtual("MakeHelper", &Giver::MakeHelper).Done());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(),
              "gdextension.RegisterClass: Method TestGiver.MakeHelper overrides ._make_helper, "
              "whose result is an object (Node); a virtual cannot hand an object back to the "
              "engine here");
    EXPECT_EQ(session.registered_class("TestGiver"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(EditorHint, VirtualObjects, ::testing::Bool());

class ScriptedInput : private ProjectFolder, public gdclass_test::EngineTest<> {
protected:
    ScriptedInput() : EngineTest(ScriptedProject(folder_)) {}
    void BeforeLevels() override { gd::linking::Install(); }
    void SetUp() override {
        Seen().clear();
        StartEngine();
        session.start();
    }
    void TearDown() override {
        gd::gdclass::UnregisterAll();
        StopEngine();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
};

TEST_F(ScriptedInput, EachStageGetsTheEventInTheEngineOrderWithItsClassAndKey) {
    ASSERT_TRUE(gd::gdclass::Register(Listener::describe("TestListener", false)).ok());
    fakeengine::Object* node = Construct(U"TestListener");
    ASSERT_NE(node, nullptr);
    session.engine().scene->add_child(session.root(), node, false, 0);
    session.frames(6);
    Destroy(node);
    const std::vector<std::string> expected = {
        "input key 4194305 pause-pressed",
        "shortcut key 4194305 pause-pressed",
        "unhandled key 4194305 pause-pressed",
        "input key 4194305 pause-idle",
        "shortcut key 4194305 pause-idle",
        "unhandled key 4194305 pause-idle",
        "input key 32 pause-idle",
        "shortcut key 32 pause-idle",
        "unhandled key 32 pause-idle",
        // A mouse button is no shortcut event: the engine skips that stage for it.
        "input other pause-idle",
        "unhandled other pause-idle",
    };
    EXPECT_EQ(Seen(), expected);
}

} // namespace
} // namespace virtual_objects_cases
