// The stand-in's input: the project's input map, scripted key presses and mouse buttons reaching
// the actions frame by frame, events matched against the map, and scripts that cannot be used.
#include "core/input.h"
#include "core/resources.h"
#include "core/variant_ops.h"
#include "support/project_file.h"
#include "testing.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fakeengine::Object;
using fakeengine::Variant;

// One engine value the test owns.
class Owned {
public:
    // Takes over the value as it is, so the caller must not destroy it or hand it to a second
    // Owned.
    explicit Owned(Variant value) : value_(value) {}
    // A copy would make two owners destroy the same value.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { fakeengine::variant_destroy(value_, "input test"); }
    // Lets a call's argument list be written as {&name, &exact}, with each & giving the Variant
    // inside. The address of the Owned itself therefore needs std::addressof.
    const Variant* operator&() const noexcept { return &value_; }
    const Variant& get() const noexcept { return value_; }

private:
    Variant value_{};
};

// The returned value is not yet owned by anything; callers wrap it in Owned so that it is
// destroyed.
Variant Name(std::u32string_view text) {
    Variant value{};
    fakeengine::variant_set_name(value, text);
    return value;
}

Variant Flag(bool flag) {
    Variant value{};
    fakeengine::variant_set_boolean(value, flag);
    return value;
}

class InputTest : public ::testing::Test {
protected:
    // Starts the engine over the test project (or `project`) with `script` as its input script.
    void Start(const std::string& script, std::string project = GD_TEST_DATA_DIR "/project") {
        // The process id keeps test processes running side by side off each other's script. Within
        // one process each Start overwrites the same file.
        script_path =
            (fs::temp_directory_path() / ("input_test_" + std::to_string(::getpid()) + ".txt"))
                .string();
        // The unnamed stream is destroyed at the end of this statement, so the text is written out
        // and the file closed before the session reads it.
        std::ofstream(script_path) << script;
        fakeengine::Options options;
        options.project_dir = std::move(project);
        options.input_script = script_path;
        session = std::make_unique<fakeengine::testing::Session>(options);
        // load_library answers with an error text, empty on success. A failure here leaves Start
        // before initialize, but the calling test itself carries on.
        ASSERT_EQ(session->load_library(GD_TINY_EXTENSION_PATH, "tiny_extension_init"), "");
        session->initialize();
        session->start();
    }
    void TearDown() override {
        // Some tests call TearDown themselves and then reset the session; the framework's own call
        // afterwards finds null and skips the shutdown.
        if (session != nullptr) {
            session->finish();
            session->deinitialize();
            session->unload();
            EXPECT_TRUE(session->failures().empty())
                << ::testing::PrintToString(session->failures());
            // Checked only after the unload, so values released during shutdown are not counted as
            // leaks.
            EXPECT_TRUE(session->leaks().empty()) << ::testing::PrintToString(session->leaks());
        }
        std::error_code ignored;
        fs::remove(script_path, ignored);
    }

    Object* Singleton() { return session->engine().singleton("Input"); }
    // An Input query about one action, with exact match off.
    Owned Ask(std::string_view method, std::u32string_view action) {
        Owned name(Name(action));
        Owned exact(Flag(false));
        // Owned cannot be copied, so it has to be returned as an unnamed temporary, which is built
        // directly in the caller's place. Returning a named local would not compile.
        return Owned(session->call(Singleton(), method, {&name, &exact}));
    }
    bool Pressed(std::u32string_view action) {
        // The temporary answer lives until the end of the full expression, so the bool is read
        // before the value is destroyed.
        return Ask("is_action_pressed", action).get().as<bool>();
    }
    bool JustPressed(std::u32string_view action) {
        return Ask("is_action_just_pressed", action).get().as<bool>();
    }
    bool JustReleased(std::u32string_view action) {
        return Ask("is_action_just_released", action).get().as<bool>();
    }
    // The log covers the whole session, so a test that expects one error also proves that nothing
    // else went wrong since Start.
    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        for (const fakeengine::LogEntry& entry : session->log()) {
            if (entry.kind == "error") {
                errors.push_back(entry.description);
            }
        }
        return errors;
    }

    std::string script_path;
    std::unique_ptr<fakeengine::testing::Session> session;
};

TEST_F(InputTest, ScriptedKeyPressReachesItsActionFrameByFrame) {
    Start("; space down in frame 2, up in frame 4\n"
          "2=Object(InputEventKey,\"physical_keycode\":32,\"pressed\":true)\n"
          "4=Object(InputEventKey,\"physical_keycode\":32,\"pressed\":false)\n");
    struct Expected {
        bool pressed, just_pressed, just_released;
        double strength;
    };
    const Expected frames[] = {
        {false, false, false, 0}, // 1
        {true, true, false, 1},   // 2: pressed this frame
        {true, false, false, 1},  // 3: held
        {false, false, true, 0},  // 4: released this frame
        {false, false, false, 0}, // 5
    };
    // The frame runs before its checks, so row i describes the state after frame i + 1.
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        session->frame();
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        EXPECT_EQ(Pressed(U"jump"), frames[i].pressed);
        EXPECT_EQ(JustPressed(U"jump"), frames[i].just_pressed);
        EXPECT_EQ(JustReleased(U"jump"), frames[i].just_released);
        EXPECT_EQ(Ask("get_action_strength", U"jump").get().as<double>(), frames[i].strength);
        EXPECT_FALSE(Pressed(U"shoot")); // another action stays up
    }
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
}

TEST_F(InputTest, EchoesAndRepeatedPressesKeepTheFirstPressFrame) {
    // Key 70 and mouse button 1 both drive "shoot", and the key is never released. The release in
    // frame 4 is the mouse button's alone, yet it ends the action.
    Start("1=Object(InputEventKey,\"physical_keycode\":70,\"pressed\":true)\n"
          "2=Object(InputEventKey,\"physical_keycode\":70,\"pressed\":true,\"echo\":true)\n"
          "3=Object(InputEventMouseButton,\"button_index\":1,\"pressed\":true)\n"
          "4=Object(InputEventMouseButton,\"button_index\":1,\"pressed\":false)\n");
    session->frame();
    EXPECT_TRUE(JustPressed(U"shoot"));
    session->frame(); // an echo changes nothing
    EXPECT_TRUE(Pressed(U"shoot"));
    EXPECT_FALSE(JustPressed(U"shoot"));
    session->frame(); // the mouse button of the same action, while the key is held
    EXPECT_TRUE(Pressed(U"shoot"));
    EXPECT_FALSE(JustPressed(U"shoot"));
    session->frame(); // the action follows its last event
    EXPECT_FALSE(Pressed(U"shoot"));
    EXPECT_TRUE(JustReleased(U"shoot"));
}

TEST_F(InputTest, EventsMatchTheMapByTheCodeEachActionSets) {
    // The script is empty because no event is sent through a frame here. Each event is built
    // directly and asked itself, so this is the event's is_action_pressed and not the one of the
    // Input singleton.
    Start("");
    struct Case {
        const char* event; // an object in the project file's syntax
        const char32_t* action;
        bool allow_echo;
        bool pressed;
    };
    // "pause" mirrors "jump": it is mapped by keycode, so code 4194305 matches as a keycode and
    // fails as a physical one. The two echo rows differ only in allow_echo, which alone turns the
    // answer from false to true.
    const Case cases[] = {
        {R"(Object(InputEventKey,"physical_keycode":32,"pressed":true))", U"jump", false, true},
        {R"(Object(InputEventKey,"physical_keycode":32,"pressed":false))", U"jump", false, false},
        // "jump" is mapped by physical code: a key with only the same keycode is another key.
        {R"(Object(InputEventKey,"keycode":32,"pressed":true))", U"jump", false, false},
        {R"(Object(InputEventKey,"keycode":4194305,"pressed":true))", U"pause", false, true},
        {R"(Object(InputEventKey,"physical_keycode":4194305,"pressed":true))", U"pause", false,
         false},
        {R"(Object(InputEventMouseButton,"button_index":1,"pressed":true))", U"shoot", false, true},
        {R"(Object(InputEventMouseButton,"button_index":2,"pressed":true))", U"shoot", false,
         false},
        {R"(Object(InputEventKey,"physical_keycode":70,"pressed":true,"echo":true))", U"shoot",
         false, false},
        {R"(Object(InputEventKey,"physical_keycode":70,"pressed":true,"echo":true))", U"shoot",
         true, true},
        {R"(Object(InputEventMouseMotion))", U"shoot", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        fakeengine::TextDocument document;
        std::string error;
        // The parser takes a document and not a lone value, so the event becomes the property "e"
        // of a one-line text and is read back below as the first property of the first section.
        ASSERT_TRUE(
            fakeengine::parse_text_document(std::string("e=") + c.event, "case", document, error))
            << error;
        Variant made{};
        ASSERT_TRUE(fakeengine::text_to_variant(document.sections.front().properties.front().value,
                                                made, nullptr, error))
            << error;
        // Wrapped only after the conversion has succeeded; from here the event is destroyed at the
        // end of each round.
        Owned event(made);
        Owned action(Name(c.action));
        Owned allow_echo(Flag(c.allow_echo));
        Owned exact(Flag(false));
        Owned answer(session->call(fakeengine::variant_object(event.get()), "is_action_pressed",
                                   {&action, &allow_echo, &exact}));
        EXPECT_EQ(answer.get().as<bool>(), c.pressed);
    }
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
}

TEST_F(InputTest, VectorOfFourActionsIsLimitedToUnitLength) {
    // No key is released, so the frames add up: right alone, then right and forward, then left as
    // well.
    Start("1=Object(InputEventKey,\"physical_keycode\":68,\"pressed\":true)\n"
          "2=Object(InputEventKey,\"physical_keycode\":87,\"pressed\":true)\n"
          "3=Object(InputEventKey,\"physical_keycode\":65,\"pressed\":true)\n");
    // The actions go in as negative x, positive x, negative y, positive y, which is why forward
    // gives a y of -1.
    auto vector = [&] {
        Owned left(Name(U"move_left")), right(Name(U"move_right"));
        Owned forward(Name(U"move_forward")), back(Name(U"move_back"));
        Owned result(session->call(Singleton(), "get_vector", {&left, &right, &forward, &back}));
        float xy[2] = {};
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // lambda that returns a pair.
        EXPECT_TRUE(fakeengine::native_from_variant(fakeengine::Vector2, xy, result.get(), "test"));
        return std::pair(xy[0], xy[1]);
    };
    session->frame();
    EXPECT_EQ(vector(), std::pair(1.0f, 0.0f));
    session->frame(); // right and forward: the diagonal, cut to length one
    auto [x, y] = vector();
    // The raw vector (1, -1) has length sqrt(2), so each part shrinks to about 0.7071. The
    // comparison allows for float rounding, unlike the exact ones on whole numbers.
    EXPECT_FLOAT_EQ(x, static_cast<float>(1 / std::sqrt(2.0)));
    EXPECT_FLOAT_EQ(y, static_cast<float>(-1 / std::sqrt(2.0)));
    session->frame(); // left and right cancel out
    // x is 1 - 1 = 0 and y stays -1; the length is already one, so nothing is scaled.
    EXPECT_EQ(vector(), std::pair(0.0f, -1.0f));
}

TEST_F(InputTest, UnknownActionIsReportedAndNeverPressed) {
    // The key of "jump" is really pressed, so the false answer for "jumpp" does not come from a
    // lack of input.
    Start("1=Object(InputEventKey,\"physical_keycode\":32,\"pressed\":true)\n");
    session->frame();
    EXPECT_FALSE(Pressed(U"jumpp"));
    EXPECT_EQ(Errors(), std::vector<std::string>{"The InputMap action \"jumpp\" doesn't exist."});
}

TEST_F(InputTest, ScriptsThatCannotBeUsedAreRefusedWithTheirLine) {
    struct Case {
        const char* script;
        const char* error; // the end of the error text, after the file's name
    };
    const Case cases[] = {
        {"\nsoon=Object(InputEventKey)\n", ":2: \"soon\" is no frame number (1 or more)"},
        {"0=Object(InputEventKey)\n", ":1: \"0\" is no frame number (1 or more)"},
        {"1=Vector2(1, 2)\n", ":1: \"Vector2\" is no timeline step (an event is an Object(...))"},
        {"1=Object(InputEventKey)\n2=Object(Node)\n", ":2: Node is no InputEvent class"},
        {"[frames]\n1=Object(InputEventKey)\n", ":1: sections have no meaning here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Each case needs a whole new session, because the script is handed over in the options
        // the session is built from.
        Start(c.script);
        // Two frames cover the highest frame number used in these scripts.
        session->frames(2);
        std::vector<std::string> errors = Errors();
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
        EXPECT_EQ(errors[0], script_path + c.error);
        EXPECT_FALSE(Pressed(U"jump")); // nothing of a refused script is sent
        // A refused script fails the run, naming the same place.
        ASSERT_EQ(session->failures().size(), 1u);
        EXPECT_NE(session->failures()[0].find(script_path + c.error), std::string::npos);
        // The failure was expected and has been checked; left in place, it would fail the check in
        // TearDown.
        session->clear_failures();
        TearDown();
        // Leaves null behind, so the next Start begins cleanly and the framework's final TearDown
        // does not shut down a finished session.
        session.reset();
    }
}

TEST_F(InputTest, GameProjectMapsItsActionsWithoutErrors) {
    // The game's project file alone: its main scene names classes this engine does not have.
    const fs::path project =
        fs::temp_directory_path() / ("input_test_game_" + std::to_string(::getpid()));
    fs::create_directories(project);
    support::CopyProjectFile(fs::path(GD_SOURCE_DIR) / "game" / "project.godot",
                             project / "project.godot");
    // Two steps may name the same frame; both arrive in frame 1, the key for "start_wave" and the
    // button for "aim".
    Start("1=Object(InputEventKey,\"physical_keycode\":4194309,\"pressed\":true)\n"
          "1=Object(InputEventMouseButton,\"button_index\":2,\"pressed\":true)\n",
          project.string());
    session->frame();
    EXPECT_TRUE(JustPressed(U"start_wave"));
    EXPECT_TRUE(Pressed(U"aim"));
    EXPECT_FALSE(Pressed(U"shoot"));
    // Counts the settings under "input/" in the game's project file, so adding or removing an
    // action there means changing this number.
    EXPECT_EQ(session->engine().resources->setting_names("input/").size(), 24u);
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    // The session is closed before the project folder it runs on is deleted.
    TearDown();
    session.reset();
    // With an error code the removal does not throw, so a folder that cannot be deleted does not
    // fail the test.
    std::error_code ignored;
    fs::remove_all(project, ignored);
}

} // namespace
