// The stand-in's input map, action state and scripted events, and the Input and InputEvent
// methods over them.
#include "core/input.h"

#include "core/controls.h"
#include "core/engine.h"
#include "core/resources.h"
#include "core/scene.h"
#include "core/variant_ops.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace fakeengine {

namespace {

constexpr std::string_view function = "input";

std::int64_t integer_property(const Object& event, std::string_view name) {
    auto found = event.properties.find(name);
    return found != event.properties.end() && found->second.type == Int
               ? found->second.as<std::int64_t>()
               : 0;
}

bool boolean_property(const Object& event, std::string_view name) {
    auto found = event.properties.find(name);
    return found != event.properties.end() && found->second.type == Bool &&
           found->second.as<bool>();
}

// Whether a dictionary key is text equal to `text`. Keys of String and StringName are the same
// key when their texts agree, as the engine's comparison has it.
bool key_is(const Variant& key, std::u32string_view text) {
    if (key.type == StringType) {
        const StringData* data = string_data(key.data, function);
        return data != nullptr && data->text == text;
    }
    if (key.type == StringNameType) {
        const NameEntry* entry = engine().names.check(read_pointer<void>(key.data), function);
        return entry != nullptr ? entry->text == text : text.empty();
    }
    return false;
}

// The value under a text key of a Dictionary variant, or null.
const Variant* entry_of(const Variant& dictionary, std::u32string_view key) {
    if (dictionary.type != DictionaryType) {
        return nullptr;
    }
    const DictionaryValue* value = dictionary_value(dictionary.data, function);
    if (value == nullptr) {
        return nullptr;
    }
    for (const auto& [entry_key, entry_value] : value->shared->entries) {
        if (key_is(entry_key, key)) {
            return &entry_value;
        }
    }
    return nullptr;
}

// Whether `event` is the input that `mapped` (an event of the map) stands for: keys by the first
// code the mapped event sets, mouse buttons by their index. Modifier keys are not modelled, so
// exact and inexact matches agree.
bool same_input(Engine& engine, const Object& event, const Object& mapped) {
    const ClassInfo* key = engine.find_class("InputEventKey");
    const ClassInfo* button = engine.find_class("InputEventMouseButton");
    if (key != nullptr && event.cls->is_a(key) && mapped.cls->is_a(key)) {
        for (std::string_view code : {"keycode", "physical_keycode", "key_label"}) {
            if (std::int64_t wanted = integer_property(mapped, code); wanted != 0) {
                return integer_property(event, code) == wanted;
            }
        }
        return false;
    }
    if (button != nullptr && event.cls->is_a(button) && mapped.cls->is_a(button)) {
        std::int64_t wanted = integer_property(mapped, "button_index");
        return wanted != 0 && integer_property(event, "button_index") == wanted;
    }
    return false;
}

std::u32string action_name(std::string_view setting) {
    return from_utf8(setting.substr(std::string_view("input/").size()));
}

} // namespace

Input::Input(Engine& engine) : engine_(engine), player_(engine) {}

std::string Input::load_script(const std::string& path) {
    Timeline timeline;
    std::string error = parse_timeline(engine_, path, timeline);
    if (!error.empty()) {
        fail("--input", error);
        return error;
    }
    player_.play(std::move(timeline));
    return {};
}

void Input::play(Timeline timeline) {
    player_.play(std::move(timeline));
}

void Input::dispatch(std::int64_t frame) {
    player_.frame_start(frame);
}

void Input::send(Object& event) {
    parse_event(event);
    engine_.scene->input(&event);
}

void Input::parse_event(const Object& event) {
    if (boolean_property(event, "echo")) {
        return; // a repeat changes no action
    }
    for (const std::string& setting : engine_.resources->setting_names("input/")) {
        std::u32string action = action_name(setting);
        Match found = match(event, action);
        if (!found.matched) {
            continue;
        }
        ActionState& state = states_[action];
        if (found.pressed && !state.pressed) {
            state.pressed_frame = engine_.frame;
        } else if (!found.pressed && state.pressed) {
            state.released_frame = engine_.frame;
        }
        state.pressed = found.pressed;
        state.strength = found.strength;
    }
}

const Variant* Input::action_entry(std::u32string_view action) const {
    return action_entry(std::string_view(to_utf8(action)));
}

const Variant* Input::action_entry(std::string_view utf8) const {
    const Variant* entry = nullptr;
    auto kept = kept_.find(utf8);
    if (kept != kept_.end() &&
        kept->second.generation == engine_.resources->settings_generation()) {
        entry = kept->second.entry;
    } else {
        setting_key_.assign("input/");
        setting_key_.append(utf8);
        entry = engine_.resources->setting(setting_key_);
        // Read after the look-up: the first one loads the project's settings.
        const KeptEntry now{entry, engine_.resources->settings_generation()};
        if (kept != kept_.end()) {
            kept->second = now;
        } else {
            kept_.emplace(std::string(utf8), now);
        }
    }
    return entry != nullptr && entry->type == DictionaryType ? entry : nullptr;
}

bool Input::has_action(std::u32string_view action, std::string_view caller) const {
    const std::string utf8 = to_utf8(action);
    return has_action(Name{action, utf8}, caller);
}

Input::KeptAction& Input::kept_action(Name action) const {
    KeptAction& kept = kept_actions_[action.interned];
    if (!kept.read || kept.generation != engine_.resources->settings_generation()) {
        kept.entry = action_entry(action.utf8);
        const Variant* value = kept.entry != nullptr ? entry_of(*kept.entry, U"deadzone") : nullptr;
        kept.deadzone = value != nullptr && value->type == Float ? value->as<double>()
                        : value != nullptr && value->type == Int
                            ? static_cast<double>(value->as<std::int64_t>())
                            : 0.5;
        // Read after the look-up: the first one loads the project's settings.
        kept.generation = engine_.resources->settings_generation();
        kept.read = true;
    }
    return kept;
}

bool Input::has_action(Name action, std::string_view caller) const {
    const Variant* entry =
        action.interned != nullptr ? kept_action(action).entry : action_entry(action.utf8);
    if (entry != nullptr && entry->type == DictionaryType) {
        return true;
    }
    engine_.scene->report_error(caller, "The InputMap action \"" + std::string(action.utf8) +
                                            "\" doesn't exist.");
    return false;
}

Input::Match Input::match(const Object& event, std::u32string_view action) const {
    Match result;
    // An action event stands for its own action, pressed and with its strength.
    if (const ClassInfo* action_class = engine_.find_class("InputEventAction");
        action_class != nullptr && event.cls->is_a(action_class)) {
        const auto named = event.properties.find("action");
        if (named == event.properties.end() || named->second.type != StringNameType ||
            name_text(named->second.data, function) != action) {
            return result;
        }
        result.matched = true;
        result.pressed = boolean_property(event, "pressed");
        const auto strength = event.properties.find("strength");
        result.strength = strength != event.properties.end() && strength->second.type == Float
                              ? strength->second.as<double>()
                              : (result.pressed ? 1.0 : 0.0);
        return result;
    }
    const Variant* entry = action_entry(action);
    const Variant* events = entry != nullptr ? entry_of(*entry, U"events") : nullptr;
    if (events == nullptr || events->type != ArrayType) {
        return result;
    }
    for (const Variant& element : array_value(events->data, function)->shared->elements) {
        const Object* mapped = variant_object(element);
        if (mapped != nullptr && same_input(engine_, event, *mapped)) {
            result.matched = true;
            result.pressed = boolean_property(event, "pressed");
            result.strength = result.pressed ? 1.0 : 0.0;
            return result;
        }
    }
    return result;
}

const Input::ActionState* Input::state(std::u32string_view action) const {
    auto found = states_.find(action);
    return found == states_.end() ? nullptr : &found->second;
}

const Input::ActionState* Input::state(Name action) const {
    if (action.interned == nullptr) {
        return state(action.text);
    }
    KeptAction& kept = kept_action(action);
    if (kept.state == nullptr && (!kept.state_read || kept.states_seen != states_.size())) {
        kept.state = state(action.text);
        kept.states_seen = states_.size();
        kept.state_read = true;
    }
    return kept.state;
}

bool Input::pressed(std::u32string_view action) const {
    const ActionState* found = state(action);
    return found != nullptr && found->pressed;
}

bool Input::pressed(Name action) const {
    const ActionState* found = state(action);
    return found != nullptr && found->pressed;
}

bool Input::just_pressed(std::u32string_view action) const {
    const ActionState* found = state(action);
    return found != nullptr && found->pressed && found->pressed_frame == engine_.frame;
}

bool Input::just_pressed(Name action) const {
    const ActionState* found = state(action);
    return found != nullptr && found->pressed && found->pressed_frame == engine_.frame;
}

bool Input::just_released(std::u32string_view action) const {
    const ActionState* found = state(action);
    return found != nullptr && !found->pressed && found->released_frame == engine_.frame;
}

bool Input::just_released(Name action) const {
    const ActionState* found = state(action);
    return found != nullptr && !found->pressed && found->released_frame == engine_.frame;
}

double Input::strength(std::u32string_view action) const {
    const ActionState* found = state(action);
    return found != nullptr ? found->strength : 0.0;
}

double Input::strength(Name action) const {
    const ActionState* found = state(action);
    return found != nullptr ? found->strength : 0.0;
}

double Input::deadzone(std::u32string_view action) const {
    const std::string utf8 = to_utf8(action);
    return deadzone(Name{action, utf8});
}

double Input::deadzone(Name action) const {
    if (action.interned != nullptr) {
        return kept_action(action).deadzone;
    }
    const Variant* entry = action_entry(action.utf8);
    const Variant* value = entry != nullptr ? entry_of(*entry, U"deadzone") : nullptr;
    if (value != nullptr && value->type == Float) {
        return value->as<double>();
    }
    return value != nullptr && value->type == Int ? static_cast<double>(value->as<std::int64_t>())
                                                  : 0.5;
}

namespace {

// The action named by argument `index`. The engine declares these arguments StringName, whose
// interned entry already holds both texts; any other text is converted into `text` and `utf8`.
// Engine::call has checked every argument before the method runs (a freed or never-made name
// stops the call there), so a name's word is its live entry here.
Input::Name action_argument(const MethodCall& call, std::size_t index, std::u32string& text,
                            std::string& utf8) {
    const Variant& value = call.argument(index);
    if (value.type == StringNameType) {
        const auto* entry = read_pointer<const NameEntry>(value.data);
        return entry != nullptr ? Input::Name{entry->text, entry->utf8, entry} : Input::Name{};
    }
    text = call.text(index);
    utf8 = to_utf8(text);
    return Input::Name{text, utf8};
}

} // namespace

void install_input_methods(Engine& engine) {
    auto input = [](MethodCall& call) -> Input& { return *call.engine.input; };
    // The yes-or-no questions about one action (argument 0), known to the map or reported.
    struct Question {
        const char* method;
        bool (Input::*answer)(Input::Name) const;
    };
    for (Question question : {Question{"is_action_pressed", &Input::pressed},
                              Question{"is_action_just_pressed", &Input::just_pressed},
                              Question{"is_action_just_released", &Input::just_released}}) {
        define_described(engine, "Input", question.method, [input, question](MethodCall& call) {
            std::u32string text;
            std::string utf8;
            const Input::Name action = action_argument(call, 0, text, utf8);
            const Input& state = input(call);
            call.return_boolean(state.has_action(action, call.method.qualified()) &&
                                (state.*question.answer)(action));
        });
    }
    define_described(engine, "Input", "get_action_strength", [input](MethodCall& call) {
        std::u32string text;
        std::string utf8;
        const Input::Name action = action_argument(call, 0, text, utf8);
        const Input& state = input(call);
        call.return_real(state.has_action(action, call.method.qualified())
                             ? state.strength(action)
                             : 0.0);
    });
    define_described(engine, "Input", "get_vector", [input](MethodCall& call) {
        Input& state = input(call);
        std::u32string texts[4];
        std::string utf8s[4];
        Input::Name names[4];
        double strengths[4] = {};
        for (std::size_t i = 0; i < 4; ++i) {
            names[i] = action_argument(call, i, texts[i], utf8s[i]);
            if (state.has_action(names[i], call.method.qualified())) {
                strengths[i] = state.strength(names[i]);
            }
        }
        double deadzone = call.arguments.size() > 4 ? call.real(4) : -1.0;
        if (deadzone < 0) {
            // The engine's default: the mean of the four actions' own deadzones.
            deadzone = 0;
            for (const Input::Name& name : names) {
                deadzone += state.deadzone(name) / 4;
            }
        }
        double x = strengths[1] - strengths[0];
        double y = strengths[3] - strengths[2];
        double length = std::sqrt(x * x + y * y);
        double scale = 0;
        if (length > deadzone) {
            scale = length > 1 ? 1 / length : (length - deadzone) / (1 - deadzone) / length;
        }
        float vector[2] = {static_cast<float>(x * scale), static_cast<float>(y * scale)};
        variant_from_native(call.result, Vector2, vector, call.method.qualified());
    });
    define_described(engine, "InputEvent", "is_action_pressed", [input](MethodCall& call) {
        std::u32string action = call.text(0);
        bool allow_echo = call.arguments.size() > 1 && call.boolean(1);
        Input& state = input(call);
        if (!state.has_action(action, call.method.qualified())) {
            call.return_boolean(false);
            return;
        }
        Input::Match found = state.match(*call.self, action);
        call.return_boolean(found.matched && found.pressed &&
                            (allow_echo || !boolean_property(*call.self, "echo")));
    });
    define_described(engine, "Input", "get_mouse_mode",
                     [input](MethodCall& call) { call.return_integer(input(call).mouse_mode); });
    define_described(engine, "Input", "set_mouse_mode", [input](MethodCall& call) {
        const std::int64_t mode = call.integer(0);
        Input& state = input(call);
        if (!enum_value_described(call.engine, "Input.MouseMode", mode, call.method.qualified())) {
            return;
        }
        if (mode == 5) {
            fail(call.method.qualified(), "MOUSE_MODE_MAX is no mouse mode");
            return;
        }
        if (mode != state.mouse_mode) {
            state.mouse_mode = mode;
            state.mouse_modes.emplace_back(call.engine.frame, mode);
        }
    });
    define_described(engine, "InputEvent", "is_pressed", [](MethodCall& call) {
        call.return_boolean(boolean_property(*call.self, "pressed"));
    });
    define_described(engine, "InputEvent", "is_echo", [](MethodCall& call) {
        call.return_boolean(boolean_property(*call.self, "echo"));
    });
}

} // namespace fakeengine
