// Scripted play: timeline files and timelines built in memory, their player steps run after the
// frame's events, waits on log lines, expectations read through getters, the mouse mode record,
// and lines that do not parse.
#include "core/controls.h"
#include "core/input.h"
#include "core/timeline.h"
#include "ui_fixture.h"

namespace ui_timeline_cases {
namespace {

using namespace ui_test;
using fakeengine::Timeline;

class TimelineTest : public UiTest {
protected:
    void SetUp() override {
        Write("project.godot",
              "config_version=5\n\n[input]\n\n"
              "jump={\n\"deadzone\": 0.5,\n\"events\": "
              "[Object(InputEventKey,\"physical_keycode\":32,\"pressed\":false)]\n}\n");
        Write("main.tscn", "[gd_scene format=3]\n\n[node name=\"Main\" type=\"Control\"]\n\n"
                           "[node name=\"Start\" type=\"Button\" parent=\".\"]\n"
                           "unique_name_in_owner = true\n\n"
                           "[node name=\"Sound\" type=\"CheckBox\" parent=\".\"]\n\n"
                           "[node name=\"Volume\" type=\"HSlider\" parent=\".\"]\n\n"
                           "[node name=\"Name\" type=\"LineEdit\" parent=\".\"]\n\n"
                           "[node name=\"Quality\" type=\"OptionButton\" parent=\".\"]\n"
                           "item_count = 2\npopup/item_0/text = \"Low\"\npopup/item_1/text = "
                           "\"High\"\n");
    }
    std::string Script(const std::string& text) {
        Write("input.txt", text);
        return (project / "input.txt").string();
    }
    std::vector<std::string> Printed() const {
        std::vector<std::string> lines;
        for (const fakeengine::LogEntry& entry : session->log()) {
            if (entry.kind == "print") {
                lines.push_back(entry.message);
            }
        }
        return lines;
    }
};

TEST_F(TimelineTest, EveryStepKindFromAFile) {
    Start("res://main.tscn", Script("; a player's session\n"
                                    "2=Press(\"%Start\")\n"
                                    "+0=Toggle(\"Sound\")\n"
                                    "+1=Slide(\"/root/Main/Volume\", 42.4)\n"
                                    "+0=Text(\"Name\", \"Rook\")\n"
                                    "+0=Select(\"Quality\", 1)\n"
                                    "+0=Hover(\"Sound\")\n"
                                    "+0=Focus(\"%Start\")\n"
                                    "4=Key(\"Space\", true)\n"
                                    "+0=Action(\"jump\", false)\n"
                                    "5=MouseButton(1, true)\n"
                                    "+0=MouseMotion(3, -2)\n"
                                    "+0=Object(InputEventKey,\"physical_keycode\":32,\"pressed\":"
                                    "true)\n"
                                    "6=Expect(\"Volume\", \"value\", 42.0)\n"
                                    "+0=Expect(\"Sound\", \"button_pressed\", true)\n"
                                    "+0=Expect(\"Name\", \"text\", \"Rook\")\n"));
    Object* start = session->target(U"%Start");
    Listen(start, U"pressed");
    Listen(session->target(U"Name"), U"text_changed");
    Listen(session->target(U"Quality"), U"item_selected");
    session->frame();
    EXPECT_TRUE(events.empty());
    session->frame();
    EXPECT_EQ(events, std::vector<std::string>{"pressed()"});
    session->frame();
    EXPECT_EQ(events,
              (std::vector<std::string>{"pressed()", "text_changed(Rook)", "item_selected(1)"}));
    EXPECT_EQ(Call(start, "has_focus"), "true");
    session->frame();
    const fakeengine::Input& input = *engine().input;
    // The key pressed the action and the action event released it in the same frame.
    EXPECT_TRUE(input.just_released(U"jump"));
    session->frame();
    EXPECT_TRUE(input.just_pressed(U"jump"));
    session->frame();
    EXPECT_EQ(Printed(), (std::vector<std::string>{"expect ok: Volume value = 42.0",
                                                   "expect ok: Sound button_pressed = true",
                                                   "expect ok: Name text = Rook"}));
    Stop();
}

TEST_F(TimelineTest, WaitLogCountsLaterStepsFromTheFrameTheLineAppeared) {
    Start("res://main.tscn");
    Timeline timeline;
    timeline.at(2).wait_log(U"wave ready", 10).after(2).press(U"%Start");
    session->play(std::move(timeline));
    Listen(session->target(U"%Start"), U"pressed");
    session->frames(4);
    fakeengine::LogEntry line;
    line.kind = "print";
    line.message = "the wave ready for play";
    engine().record_log(line); // after frame 4 began: a line of frame 4
    session->frame();          // frame 5: the wait sees the line of frame 4
    EXPECT_TRUE(events.empty());
    session->frame(); // frame 6 = 4 + 2
    EXPECT_EQ(events, std::vector<std::string>{"pressed()"});
    Stop();
}

TEST_F(TimelineTest, UnmetStepsFailNamingTheStepAndTheValueFound) {
    Start("res://main.tscn", Script("1=WaitLog(\"never said\", 2)\n"
                                    "+0=Expect(\"Volume\", \"value\", 5)\n"
                                    "+0=Press(\"%Nobody\")\n"
                                    "+0=Toggle(\"%Start\")\n"));
    session->frames(4);
    const std::vector<std::string> failures = Failures();
    const std::string file = (project / "input.txt").string();
    ASSERT_EQ(failures.size(), 4u) << ::testing::PrintToString(failures);
    EXPECT_EQ(failures[0], "timeline: " + file +
                               ":1: WaitLog(\"never said\") not met: no log line held it within 2 "
                               "frames (frame 3)");
    EXPECT_EQ(failures[1],
              "timeline: " + file + ":2: Expect(\"Volume\") not met: value is 0.0, expected 5");
    EXPECT_NE(failures[2].find("no node in the tree has the unique name Nobody"),
              std::string::npos);
    EXPECT_NE(failures[3].find("/root/Main/Start is not in toggle mode"), std::string::npos);
    Stop(true);
}

TEST_F(TimelineTest, LinesThatDoNotParseNameTheirPlaceAndKeepNothing) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"1=Press(\"%Start\")\n+x=Press(\"%Start\")\n",
         ":2: \"+x\" is no frame number (1 or more)"},
        {"1=Key(\"NoSuchKey\", true)\n", ":1: \"NoSuchKey\" is no key name of the engine"},
        {"1=Select(\"Quality\")\n", ":1: Select takes (path, index)"},
        {"1=Jump()\n", ":1: \"Jump\" is no timeline step (an event is an Object(...))"},
        {"1=WaitLog(\"x\", 0)\n", ":1: WaitLog takes (\"text\", frames), frames 1 or more"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.script);
        Start("res://main.tscn", Script(one.script));
        Listen(session->target(U"%Start"), U"pressed");
        session->frames(2);
        EXPECT_TRUE(events.empty());
        ASSERT_EQ(Failures().size(), 1u);
        EXPECT_NE(Failures()[0].find((project / "input.txt").string() + one.error),
                  std::string::npos)
            << Failures()[0];
        Stop(true);
        events.clear();
        taps.clear();
    }
}

TEST_F(TimelineTest, MouseModesReadBackAndEveryChangeIsRecorded) {
    Start();
    Object* input = engine().singleton("Input");
    Owned captured(Number(2));
    Owned visible(Number(0));
    Owned wrong(Number(9));
    session->frame();
    Call(input, "set_mouse_mode", {&captured});
    Call(input, "set_mouse_mode", {&captured});
    EXPECT_EQ(Call(input, "get_mouse_mode"), "2");
    session->frame();
    Call(input, "set_mouse_mode", {&visible});
    Call(input, "set_mouse_mode", {&wrong});
    EXPECT_EQ(Get(input, U"mouse_mode"), "0");
    using Change = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(session->mouse_modes(), (std::vector<Change>{{1, 2}, {2, 0}}));
    ASSERT_EQ(Failures().size(), 1u);
    EXPECT_NE(Failures()[0].find("9 is not a value of Input.MouseMode"), std::string::npos);
    Stop(true);
}

TEST_F(TimelineTest, AStarInAStepsPathStandsForTheOneChildTheRestLeadsOnFrom) {
    Write("rows.tscn", "[gd_scene format=3]\n\n[node name=\"Rows\" type=\"Control\"]\n\n"
                       "[node name=\"P1X\" type=\"Control\" parent=\".\"]\n\n"
                       "[node name=\"Ok\" type=\"Button\" parent=\"P1X\"]\n\n"
                       "[node name=\"Label\" type=\"Label\" parent=\"P1X\"]\n\n"
                       "[node name=\"Q2Y\" type=\"Control\" parent=\".\"]\n\n"
                       "[node name=\"Label\" type=\"Label\" parent=\"Q2Y\"]\n");
    Start("res://rows.tscn", Script("2=Press(\"/root/Rows/*/Ok\")\n"));
    fakeengine::Controls& controls = *engine().controls;
    std::string why;
    Object* ok = controls.find_target(U"/root/Rows/*/Ok", why);
    ASSERT_NE(ok, nullptr) << why;
    EXPECT_EQ(ok, session->target(U"/root/Rows/P1X/Ok"));
    EXPECT_EQ(controls.find_target(U"./*/Ok", why), ok) << "from the current scene";
    Listen(ok, U"pressed");
    session->frames(3);
    EXPECT_EQ(events, std::vector<std::string>{"pressed()"});

    EXPECT_EQ(controls.find_target(U"/root/Rows/*/Label", why), nullptr);
    EXPECT_EQ(why, "several nodes match /root/Rows/*/Label");
    why.clear();
    EXPECT_EQ(controls.find_target(U"/root/Rows/*/Missing", why), nullptr);
    EXPECT_EQ(why, "no node at /root/Rows/*/Missing");
    Stop();
}

} // namespace
} // namespace ui_timeline_cases
