// The stand-in's input: actions from the project's input map, the Input singleton's state of each
// action, and input events scripted by frame.
#pragma once

#include "core/tscn.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakeengine {

class Engine;
class Object;

class Input {
public:
    explicit Input(Engine& engine);

    // Reads a script of events: a text file in the project file's syntax, one line an event, the
    // frame it arrives in as the name ("3=Object(InputEventKey,...)"). An error text, with file
    // and line, when the file cannot be used; nothing is kept then.
    std::string load_script(const std::string& path);
    // Sends the events scripted for `frame`, in file order, each through parse_event and then
    // the tree's input stages.
    void dispatch(std::int64_t frame);
    // Updates every action of the map the event matches, as Input.parse_input_event does.
    void parse_event(const Object& event);

    // How an event stands to one action of the map.
    struct Match {
        bool matched = false;
        bool pressed = false;
        double strength = 0;
    };
    // Whether the map has the action; an unknown one is reported as the engine reports it,
    // naming `function`.
    bool has_action(std::u32string_view action, std::string_view function) const;
    Match match(const Object& event, std::u32string_view action) const;

    bool pressed(std::u32string_view action) const;
    bool just_pressed(std::u32string_view action) const;
    bool just_released(std::u32string_view action) const;
    double strength(std::u32string_view action) const;
    double deadzone(std::u32string_view action) const;

private:
    struct ActionState {
        bool pressed = false;
        double strength = 0;
        std::int64_t pressed_frame = -1;
        std::int64_t released_frame = -1;
    };
    const ActionState* state(std::u32string_view action) const;
    // The setting "input/<action>": a Dictionary with "deadzone" and "events", or null.
    const Variant* action_entry(std::u32string_view action) const;

    Engine& engine_;
    std::map<std::u32string, ActionState, std::less<>> states_;
    std::vector<std::pair<std::int64_t, TextValue>> script_;
};

} // namespace fakeengine
