// The stand-in's input: actions from the project's input map, the Input singleton's state of each
// action, and input events scripted by frame.
#pragma once

#include "core/timeline.h"
#include "core/tscn.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fakeengine {

class Engine;
class Object;

class Input {
public:
    explicit Input(Engine& engine);

    // Reads a timeline file (see parse_timeline): one step a line, "3=Object(InputEventKey,...)",
    // "+2=Press(\"%Start\")". An error text, with file and line, when the file cannot be used;
    // nothing is kept then and the failure is recorded.
    std::string load_script(const std::string& path);
    // Plays a timeline from the next frame on, in place of any other.
    void play(Timeline timeline);
    // The steps due at the start of `frame`: events through parse_event and the tree's input
    // stages, then the player's steps.
    void dispatch(std::int64_t frame);
    void finish() { player_.finish(); }
    // One event as the engine receives it: the action state, then the tree's stages.
    void send(Object& event);

    // Input.mouse_mode, and every change of it: frame, mode.
    std::int64_t mouse_mode = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> mouse_modes;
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

    // An action as a method call names it: its text, and the same in UTF-8 for the settings;
    // `interned` is the name's table entry when the call passed a StringName (entries live as long
    // as the engine, so the address stands for the text).
    struct Name {
        std::u32string_view text;
        std::string_view utf8;
        const void* interned = nullptr;
    };
    bool has_action(Name action, std::string_view function) const;
    double deadzone(Name action) const;
    bool pressed(Name action) const;
    bool just_pressed(Name action) const;
    bool just_released(Name action) const;
    double strength(Name action) const;

private:
    struct ActionState {
        bool pressed = false;
        double strength = 0;
        std::int64_t pressed_frame = -1;
        std::int64_t released_frame = -1;
    };
    const ActionState* state(std::u32string_view action) const;
    const ActionState* state(Name action) const;
    // The setting "input/<action>": a Dictionary with "deadzone" and "events", or null.
    const Variant* action_entry(std::u32string_view action) const;
    const Variant* action_entry(std::string_view utf8) const;

    Engine& engine_;
    // The setting's full name is put together here, so a look-up allocates nothing once warm.
    mutable std::string setting_key_;
    // Each action's setting as last looked up, kept while the settings stay as they were.
    struct KeptEntry {
        const Variant* entry = nullptr;
        std::uint64_t generation = 0;
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    mutable std::unordered_map<std::string, KeptEntry, TextHash, std::equal_to<>> kept_;
    // The same by interned name, with the action's deadzone read once per settings change (the
    // engine, too, reads its input map from the settings and not on every query).
    struct KeptAction {
        const Variant* entry = nullptr;
        double deadzone = 0.5;
        std::uint64_t generation = 0;
        bool read = false;
        // The action's state once it has one: states are made, never removed, so a state found
        // stays the action's; none found is asked again once more states exist.
        const ActionState* state = nullptr;
        std::size_t states_seen = 0;
        bool state_read = false;
    };
    KeptAction& kept_action(Name action) const;
    mutable std::unordered_map<const void*, KeptAction> kept_actions_;
    std::map<std::u32string, ActionState, std::less<>> states_;
    TimelinePlayer player_;
};

} // namespace fakeengine
