// Scripted play: a timeline of input events and player steps, from a file given with --input or
// built by test code, each step at a frame or a number of frames after the previous one ended.
#pragma once

#include "core/tscn.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fakeengine {

class Engine;

struct TimelineStep {
    enum class Kind {
        Event, // Object(InputEvent..., ...)
        Action,
        Key,
        MouseButton,
        MouseMotion,
        Press,
        Toggle,
        Focus,
        Select,
        Slide,
        Text,
        Hover,
        WaitLog,
        Expect,
    };
    Kind kind = Kind::Event;
    bool relative = true;   // `when` counts frames after the previous step ended
    std::int64_t when = 0;  // the frame, or the frames to wait
    TextValue event;        // Event: the Object(...) value
    std::u32string subject; // action or key name, node path, log text
    std::u32string text;    // Text: the typed text; Expect: the property
    bool pressed = false;
    double x = 0;            // MouseMotion, Slide
    double y = 0;            // MouseMotion
    std::int64_t number = 0; // MouseButton index, Select index, WaitLog frames
    TextValue expected;      // Expect
    std::string origin;      // "file:line" or "step <n>", for the reports
    std::string describe() const;
};

// Steps in order; at() and after() set when the next step runs (after(0) when neither is given).
class Timeline {
public:
    Timeline& at(std::int64_t frame);
    Timeline& after(std::int64_t frames);
    Timeline& event(TextValue object_value);
    Timeline& action(std::u32string name, bool pressed);
    Timeline& key(std::u32string name, bool pressed);
    Timeline& mouse_button(std::int64_t index, bool pressed);
    Timeline& mouse_motion(double dx, double dy);
    Timeline& press(std::u32string path);
    Timeline& toggle(std::u32string path);
    Timeline& focus(std::u32string path);
    Timeline& select(std::u32string path, std::int64_t index);
    Timeline& slide(std::u32string path, double value);
    Timeline& text(std::u32string path, std::u32string text);
    Timeline& hover(std::u32string path);
    Timeline& wait_log(std::u32string text, std::int64_t frames);
    // `value` in the scene file's value syntax ("3", "true", "\"Rook\"", "Vector2(1, 2)").
    Timeline& expect(std::u32string path, std::u32string property, std::string value);

    std::vector<TimelineStep> steps;

private:
    Timeline& add(TimelineStep step);
    bool relative_ = true;
    std::int64_t when_ = 0;
};

// Reads a timeline file, one step a line ("<frame>=<step>" or "+<frames>=<step>"); an error
// "file:line: what" when a line cannot be used, and then nothing is kept.
std::string parse_timeline(const Engine& engine, const std::string& path, Timeline& timeline);

// Runs a timeline frame by frame: at each frame's start the events that are due arrive, then
// the player steps that are due run, in order.
class TimelinePlayer {
public:
    explicit TimelinePlayer(Engine& engine);
    void play(Timeline timeline);
    void frame_start(std::int64_t frame);
    // A wait still open when the run ends is a failure.
    void finish();
    bool done() const noexcept { return cursor_ >= timeline_.steps.size(); }

private:
    void send(const TimelineStep& step);
    void run_control(const TimelineStep& step);
    std::int64_t appeared_frame(std::size_t line) const;

    Engine& engine_;
    Timeline timeline_;
    std::size_t cursor_ = 0;
    std::int64_t last_completed_ = 0;
    std::vector<std::pair<std::size_t, std::int64_t>> marks_; // log size at each frame's start
};

} // namespace fakeengine
