// Timelines of scripted play: their file syntax, the builder test code uses, and the player that
// sends their events and carries out their steps frame by frame.
#include "core/timeline.h"

#include "core/controls.h"
#include "core/engine.h"
#include "core/input.h"
#include "core/scene.h"
#include "core/variant_ops.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>

namespace fakeengine {

namespace {

// Steps come either from script text or from the chained builder, and both end as the same ordered
// list of TimelineStep. parse_timeline() reads each line through parse_value() and step_from(),
// while the builder methods all go through add(). The player takes the list with play() and works
// through it in frame_start(), which expects one call per frame with rising frame numbers. Between
// calls it keeps a cursor, the frame the last step completed in and the log's length at each frame
// start. finish() comes last and reports a wait that is still open.
constexpr std::string_view function = "timeline";
using Kind = TimelineStep::Kind;

std::string utf8(const std::u32string& text) {
    return to_utf8(text);
}

// All three kinds keep their content in `text`, so a path or name argument may be written in any
// of these forms.
bool is_text(const TextValue& value) {
    return value.kind == TextValue::Kind::String || value.kind == TextValue::Kind::StringName ||
           value.kind == TextValue::Kind::NodePath;
}

bool is_number(const TextValue& value) {
    return value.kind == TextValue::Kind::Int || value.kind == TextValue::Kind::Float;
}

double number(const TextValue& value) {
    return value.kind == TextValue::Kind::Int ? static_cast<double>(value.integer) : value.real;
}

// The value of the engine's global Key enum for a key name ("Escape", "A", "F1"); -1 for none.
std::int64_t key_code(const Engine& engine, std::u32string_view name) {
    // The name is upper-cased and given the enum's prefix, so "Escape" is looked up as
    // "KEY_ESCAPE". The rest must match an entry exactly.
    std::string wanted = "KEY_";
    for (char32_t character : name) {
        wanted += static_cast<char>(std::toupper(static_cast<unsigned char>(character & 0x7f)));
    }
    const nlohmann::json& document = engine.api.document();
    if (!document.contains("global_enums")) {
        return -1;
    }
    for (const auto& listed : document["global_enums"]) {
        if (listed.value("name", "") != "Key") {
            continue;
        }
        for (const auto& entry : listed["values"]) {
            if (entry.value("name", "") == wanted) {
                return entry.value("value", std::int64_t{-1});
            }
        }
    }
    return -1;
}

// The slot takes over the value's contents, so callers do not destroy what they pass. The old
// value is destroyed first because the assignment would otherwise drop it unreleased; a key not
// yet present starts as a fresh slot.
void store(Object& object, std::string_view key, Variant value) {
    Variant& slot = object.properties[std::string(key)];
    variant_destroy(slot, function);
    slot = value;
}

Variant boolean(bool value) {
    Variant made{};
    variant_set_boolean(made, value);
    return made;
}

Variant integer(std::int64_t value) {
    Variant made{};
    variant_set_integer(made, value);
    return made;
}

// One timeline step from its call text; an error text when it is none.
std::string step_from(const Engine& engine, const TextValue& value, TimelineStep& step) {
    // An empty return means success and any other text is the reason for refusal. Only the kind
    // and its arguments are filled in here; the caller adds the frame and the origin. After a
    // refusal the step may be partly filled and is not to be used.
    if (value.kind != TextValue::Kind::Call) {
        return "a step is a call: an event is an Object(...)";
    }
    const std::string& name = value.text;
    const std::vector<TextValue>& items = value.items;
    const auto shape = [&](std::size_t count) { return items.size() == count; };
    const auto text_at = [&](std::size_t index) {
        return index < items.size() && is_text(items[index]);
    };
    // Only true and false count as flags; a number such as 1 is refused.
    const auto flag_at = [&](std::size_t index) {
        return index < items.size() && items[index].kind == TextValue::Kind::Bool;
    };
    const auto number_at = [&](std::size_t index) {
        return index < items.size() && is_number(items[index]);
    };
    const auto wrong = [&name](const char* form) { return name + " takes " + form; };
    if (name == "Object") {
        // Only the class is checked at this point: it must exist and derive from InputEvent. The
        // call is kept as text and becomes an object in send(), so an error in its properties
        // shows up only when the step is due.
        const ClassInfo* event_class = engine.find_class("InputEvent");
        const ClassInfo* cls = items.empty() ? nullptr : engine.find_class(items.front().text);
        if (cls == nullptr || event_class == nullptr || !cls->is_a(event_class)) {
            return (items.empty() ? std::string("Object()") : items.front().text) +
                   " is no InputEvent class";
        }
        step.kind = Kind::Event;
        step.event = value;
        return {};
    }
    if (name == "Action" || name == "Key") {
        if (!shape(2) || !text_at(0) || !flag_at(1)) {
            return wrong("(\"name\", true|false)");
        }
        step.kind = name == "Action" ? Kind::Action : Kind::Key;
        step.subject = from_utf8(items[0].text);
        step.pressed = items[1].boolean;
        // Looking the key up now turns a misspelt name into an error with its line, before
        // anything is played. The code itself is not kept; send() looks it up again.
        if (step.kind == Kind::Key && key_code(engine, step.subject) < 0) {
            return "\"" + items[0].text + "\" is no key name of the engine";
        }
        return {};
    }
    if (name == "MouseButton") {
        if (!shape(2) || items[0].kind != TextValue::Kind::Int || !flag_at(1)) {
            return wrong("(index, true|false)");
        }
        step.kind = Kind::MouseButton;
        step.number = items[0].integer;
        step.pressed = items[1].boolean;
        return {};
    }
    if (name == "MouseMotion") {
        if (!shape(2) || !number_at(0) || !number_at(1)) {
            return wrong("(dx, dy)");
        }
        step.kind = Kind::MouseMotion;
        step.x = number(items[0]);
        step.y = number(items[1]);
        return {};
    }
    // These four kinds take a single path and differ only in the kind they set, so one loop over a
    // small table handles them.
    struct PathStep {
        const char* name;
        Kind kind;
    };
    for (PathStep simple : {PathStep{"Press", Kind::Press}, PathStep{"Toggle", Kind::Toggle},
                            PathStep{"Focus", Kind::Focus}, PathStep{"Hover", Kind::Hover}}) {
        if (name == simple.name) {
            if (!shape(1) || !text_at(0)) {
                return wrong("(path)");
            }
            step.kind = simple.kind;
            step.subject = from_utf8(items[0].text);
            return {};
        }
    }
    if (name == "Select") {
        if (!shape(2) || !text_at(0) || items[1].kind != TextValue::Kind::Int) {
            return wrong("(path, index)");
        }
        step.kind = Kind::Select;
        step.subject = from_utf8(items[0].text);
        step.number = items[1].integer;
        return {};
    }
    // The value may be an integer or a float and is kept as a double, whereas the index of Select
    // must be an integer.
    if (name == "Slide") {
        if (!shape(2) || !text_at(0) || !number_at(1)) {
            return wrong("(path, value)");
        }
        step.kind = Kind::Slide;
        step.subject = from_utf8(items[0].text);
        step.x = number(items[1]);
        return {};
    }
    if (name == "Text") {
        if (!shape(2) || !text_at(0) || !text_at(1)) {
            return wrong("(path, \"text\")");
        }
        step.kind = Kind::Text;
        step.subject = from_utf8(items[0].text);
        step.text = from_utf8(items[1].text);
        return {};
    }
    if (name == "WaitLog") {
        if (!shape(2) || !text_at(0) || items[1].kind != TextValue::Kind::Int ||
            items[1].integer < 1) {
            return wrong("(\"text\", frames), frames 1 or more");
        }
        step.kind = Kind::WaitLog;
        step.subject = from_utf8(items[0].text);
        step.number = items[1].integer;
        return {};
    }
    if (name == "Expect") {
        if (!shape(3) || !text_at(0) || !text_at(1)) {
            return wrong("(path, \"property\", value)");
        }
        step.kind = Kind::Expect;
        step.subject = from_utf8(items[0].text);
        step.text = from_utf8(items[1].text);
        // The expected value stays unconverted here, since any value form is allowed;
        // run_control() converts it when the check is made.
        step.expected = items[2];
        return {};
    }
    return "\"" + name + "\" is no timeline step (an event is an Object(...))";
}

// A value of the step syntax from its text, read as a scene file's property value.
bool parse_value(const std::string& text, TextValue& value, std::string& error) {
    // The text is wrapped as a one-property document so that the scene file parser does the work:
    // 3 becomes "value=3". Text that brings in a second property, for example through a line
    // break, is refused as not being one value.
    TextDocument document;
    if (!parse_text_document("value=" + text + "\n", "", document, error)) {
        return false;
    }
    if (document.sections.empty() || document.sections.front().properties.size() != 1) {
        error = "not one value";
        return false;
    }
    value = document.sections.front().properties.front().value;
    return true;
}

// Decides whether an Expect step is met, and is looser than plain equality because a script's
// literal often differs in type from the property it is compared with.
bool close_enough(const Variant& found, const Variant& wanted) {
    const auto real = [](const Variant& value, double& out) {
        if (value.type == Float) {
            out = value.as<double>();
            return true;
        }
        if (value.type == Int) {
            out = static_cast<double>(value.as<std::int64_t>());
            return true;
        }
        return false;
    };
    double left = 0;
    double right = 0;
    // Integers and floats are compared as doubles, so 3 matches 3.0. The tolerance is absolute and
    // does not scale with the values: 0.5 matches 0.500009 but not 0.50002. If either side is no
    // number, the later rules decide.
    if (real(found, left) && real(wanted, right)) {
        return std::fabs(left - right) <= 1e-5;
    }
    if (found.type == wanted.type && found.type >= Vector2 && found.type <= Color) {
        // Float vectors compare by component within the same tolerance.
        const std::u32string a = variant_stringify(found, function);
        const std::u32string b = variant_stringify(wanted, function);
        if (a == b) {
            return true;
        }
    }
    // A String and a StringName with the same characters count as equal, so a quoted literal can
    // be checked against a property of either type.
    const bool texts = (found.type == StringType || found.type == StringNameType) &&
                       (wanted.type == StringType || wanted.type == StringNameType);
    if (texts) {
        return variant_stringify(found, function) == variant_stringify(wanted, function);
    }
    return variant_equal(found, wanted);
}

} // namespace

std::string TimelineStep::describe() const {
    // The kind's numeric value is the index, so this list must keep the order and length of the
    // Kind enum; a new kind needs its name at the matching place.
    static constexpr const char* names[] = {
        "Object", "Action", "Key",   "MouseButton", "MouseMotion", "Press",   "Toggle",
        "Focus",  "Select", "Slide", "Text",        "Hover",       "WaitLog", "Expect"};
    // Gives the prefix of the player's failure messages, such as step 3: Press("Start"). Steps
    // without a subject, such as mouse steps, show only their kind.
    std::string text = origin + ": " + names[static_cast<int>(kind)];
    if (!subject.empty()) {
        text += "(\"" + utf8(subject) + "\")";
    }
    return text;
}

// ---- the builder ---------------------------------------------------------------------------

Timeline& Timeline::at(std::int64_t frame) {
    // Sets the timing of the next added step only. The frame is absolute, counted on the engine's
    // own frame number rather than from the start of play.
    relative_ = false;
    when_ = frame;
    return *this;
}

Timeline& Timeline::after(std::int64_t frames) {
    // The count runs from the frame in which the preceding step completed, or from the frame of
    // play() for the first step.
    relative_ = true;
    when_ = frames;
    return *this;
}

Timeline& Timeline::add(TimelineStep step) {
    // The pending timing is used up here and reset to "0 frames after the previous step", so steps
    // chained without at() or after() fall due together. With at(10), key down, after(2), key up,
    // the first is due at frame 10 and the second at 12. The origin counts from 1, hence the size
    // plus one before the push.
    step.relative = relative_;
    step.when = when_;
    step.origin = "step " + std::to_string(steps.size() + 1);
    relative_ = true;
    when_ = 0;
    steps.push_back(std::move(step));
    return *this;
}

Timeline& Timeline::event(TextValue object_value) {
    // The value is stored as parsed text; send() turns it into an object each time the step is
    // played.
    TimelineStep step;
    step.kind = Kind::Event;
    step.event = std::move(object_value);
    return add(std::move(step));
}

Timeline& Timeline::action(std::u32string name, bool pressed) {
    TimelineStep step;
    step.kind = Kind::Action;
    step.subject = std::move(name);
    step.pressed = pressed;
    return add(std::move(step));
}

Timeline& Timeline::key(std::u32string name, bool pressed) {
    TimelineStep step;
    step.kind = Kind::Key;
    step.subject = std::move(name);
    step.pressed = pressed;
    return add(std::move(step));
}

Timeline& Timeline::mouse_button(std::int64_t index, bool pressed) {
    TimelineStep step;
    step.kind = Kind::MouseButton;
    step.number = index;
    step.pressed = pressed;
    return add(std::move(step));
}

Timeline& Timeline::mouse_motion(double dx, double dy) {
    TimelineStep step;
    step.kind = Kind::MouseMotion;
    step.x = dx;
    step.y = dy;
    return add(std::move(step));
}

// Defines a builder method for a step that has nothing but a path. The second argument is pasted
// after Kind:: and so must be an enumerator's name.
#define GD_TIMELINE_PATH_STEP(method, step_kind)                                                   \
    Timeline& Timeline::method(std::u32string path) {                                              \
        TimelineStep step;                                                                         \
        step.kind = Kind::step_kind;                                                               \
        step.subject = std::move(path);                                                            \
        return add(std::move(step));                                                               \
    }
GD_TIMELINE_PATH_STEP(press, Press)
GD_TIMELINE_PATH_STEP(toggle, Toggle)
GD_TIMELINE_PATH_STEP(focus, Focus)
GD_TIMELINE_PATH_STEP(hover, Hover)
#undef GD_TIMELINE_PATH_STEP

Timeline& Timeline::select(std::u32string path, std::int64_t index) {
    TimelineStep step;
    step.kind = Kind::Select;
    step.subject = std::move(path);
    step.number = index;
    return add(std::move(step));
}

Timeline& Timeline::slide(std::u32string path, double value) {
    TimelineStep step;
    step.kind = Kind::Slide;
    step.subject = std::move(path);
    step.x = value;
    return add(std::move(step));
}

Timeline& Timeline::text(std::u32string path, std::u32string typed) {
    TimelineStep step;
    step.kind = Kind::Text;
    step.subject = std::move(path);
    step.text = std::move(typed);
    return add(std::move(step));
}

Timeline& Timeline::wait_log(std::u32string text, std::int64_t frames) {
    TimelineStep step;
    step.kind = Kind::WaitLog;
    step.subject = std::move(text);
    // The number is the wait's limit in frames, counted from the frame the wait falls due.
    step.number = frames;
    return add(std::move(step));
}

Timeline& Timeline::expect(std::u32string path, std::u32string property, std::string value) {
    TimelineStep step;
    step.kind = Kind::Expect;
    step.subject = std::move(path);
    step.text = std::move(property);
    // The value is given in script syntax, so a text needs its own quotes inside the string while
    // a number is written plainly. Parsing it here reports a syntax error while the timeline is
    // built instead of in the middle of a run.
    std::string error;
    if (!parse_value(value, step.expected, error)) {
        fail("Timeline.expect", "the expected value " + value + " does not parse: " + error);
    }
    return add(std::move(step));
}

// ---- the file ------------------------------------------------------------------------------

std::string parse_timeline(const Engine& engine, const std::string& path, Timeline& timeline) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return "cannot read the input script " + path;
    }
    // Steps are gathered in a local timeline and moved out only at the end, so the caller's
    // timeline is unchanged when an error is returned.
    Timeline parsed;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        // Skipped lines are counted as well, so the number in messages and origins matches the
        // line in the file.
        ++number;
        const std::string where = path + ":" + std::to_string(number);
        // The file is read in binary mode, which leaves a carriage return at the end of lines in
        // CRLF files; treating it as blank lets empty lines there be skipped.
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == ';' || line[first] == '#') {
            continue;
        }
        if (line[first] == '[') {
            return where + ": sections have no meaning here";
        }
        // The first equals sign splits the line, so later ones belong to the step: in
        // +5=Text("Name", "a=b") the frame part is "+5".
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            return where + ": a step line is <frame>=<step> or +<frames>=<step>";
        }
        std::string when = line.substr(first, equals - first);
        while (!when.empty() && (when.back() == ' ' || when.back() == '\t')) {
            when.pop_back();
        }
        const bool relative = when.starts_with('+');
        const std::string digits = relative ? when.substr(1) : when;
        char* end = nullptr;
        const long long count = std::strtoll(digits.c_str(), &end, 10);
        // strtoll itself accepts leading blanks and a sign, so the first character is checked to
        // be a digit, which refuses "+-3". The end check refuses "12x". A relative count may be 0,
        // meaning the same frame, but an absolute frame starts at 1.
        if (digits.empty() || *end != 0 || !std::isdigit(static_cast<unsigned char>(digits[0])) ||
            (!relative && count < 1)) {
            return where + ": \"" + when + "\" is no frame number (1 or more)";
        }
        TextValue value;
        std::string error;
        if (!parse_value(line.substr(equals + 1), value, error)) {
            return where + ": " + error;
        }
        TimelineStep step;
        if (std::string why = step_from(engine, value, step); !why.empty()) {
            return where + ": " + why;
        }
        step.relative = relative;
        step.when = count;
        step.origin = where;
        parsed.steps.push_back(std::move(step));
    }
    timeline = std::move(parsed);
    return {};
}

// ---- the player ----------------------------------------------------------------------------

TimelinePlayer::TimelinePlayer(Engine& engine) : engine_(engine) {}

void TimelinePlayer::play(Timeline timeline) {
    timeline_ = std::move(timeline);
    cursor_ = 0;
    // Gives a relative first step something to count from: with +3 played at frame 10, it is due
    // at frame 13.
    last_completed_ = engine_.frame;
}

std::int64_t TimelinePlayer::appeared_frame(std::size_t line) const {
    std::int64_t frame = 0;
    for (const auto& [size, at] : marks_) {
        if (size <= line) {
            frame = at;
        }
    }
    return frame;
}

// Builds the event, hands it to the input system and then releases it. Kinds that are not input
// events return without doing anything.
void TimelinePlayer::send(const TimelineStep& step) {
    Object* event = nullptr;
    Variant made{};
    const auto build = [this](const char* class_name) {
        return engine_.construct(*engine_.find_class(class_name), "timeline");
    };
    switch (step.kind) {
    case Kind::Event: {
        std::string error;
        if (!text_to_variant(step.event, made, nullptr, error)) {
            fail("timeline", step.describe() + ": " + error);
            return;
        }
        // This pointer is borrowed from the variant, which holds the reference, so `made` has to
        // live until the event has been sent.
        event = variant_object(made);
        break;
    }
    case Kind::Action: {
        event = build("InputEventAction");
        Variant name{};
        variant_set_name(name, step.subject);
        store(*event, "action", name);
        store(*event, "pressed", boolean(step.pressed));
        // Strength follows the pressed flag, 1 or 0; a step has no way to ask for a partly pressed
        // action.
        Variant strength{};
        variant_set_real(strength, step.pressed ? 1.0 : 0.0);
        store(*event, "strength", strength);
        break;
    }
    case Kind::Key: {
        event = build("InputEventKey");
        const std::int64_t code = key_code(engine_, step.subject);
        // Both key fields get the same code, so the event reads the same by keycode and by
        // physical keycode.
        store(*event, "keycode", integer(code));
        store(*event, "physical_keycode", integer(code));
        store(*event, "pressed", boolean(step.pressed));
        break;
    }
    case Kind::MouseButton:
        event = build("InputEventMouseButton");
        store(*event, "button_index", integer(step.number));
        store(*event, "pressed", boolean(step.pressed));
        break;
    case Kind::MouseMotion: {
        event = build("InputEventMouseMotion");
        // The native form of a Vector2 is built from two floats, so the step's doubles are
        // narrowed first.
        const float relative[2] = {static_cast<float>(step.x), static_cast<float>(step.y)};
        Variant value{};
        variant_from_native(value, Vector2, relative, function);
        store(*event, "relative", value);
        break;
    }
    default:
        return;
    }
    if (event != nullptr) {
        engine_.input->send(*event);
    }
    // The reference is released just once, by whoever holds it: an Event step's object through its
    // variant, and a constructed one directly. `made` is still Nil in the second case, which is
    // how the two are told apart.
    if (made.type != Nil) {
        variant_destroy(made, function);
    } else if (event != nullptr) {
        object_unreference(event, function);
    }
}

void TimelinePlayer::run_control(const TimelineStep& step) {
    Controls& controls = *engine_.controls;
    // Carries the reason for a refusal from the lookup or from the control call; an empty text
    // after the call means the step was carried out.
    std::string why;
    Object* target = controls.find_target(step.subject, why);
    if (target == nullptr) {
        fail("timeline", step.describe() + " refused: " + why);
        return;
    }
    switch (step.kind) {
    case Kind::Press:
        why = controls.press(target);
        break;
    case Kind::Toggle:
        why = controls.toggle(target);
        break;
    case Kind::Focus:
        why = controls.focus(target);
        break;
    case Kind::Select:
        why = controls.select(target, step.number);
        break;
    case Kind::Slide:
        why = controls.slide(target, step.x);
        break;
    case Kind::Text:
        why = controls.type_text(target, step.text);
        break;
    case Kind::Hover:
        why = controls.hover(target);
        break;
    case Kind::Expect: {
        Variant wanted{};
        std::string error;
        if (!text_to_variant(step.expected, wanted, nullptr, error)) {
            fail("timeline", step.describe() + ": " + error);
            return;
        }
        Variant found{};
        const std::string property = utf8(step.text);
        // A property that cannot be read is shown as "nothing" and never meets the expectation,
        // whatever value was wanted.
        const bool read = engine_.get_by_name(*target, property, found);
        const std::string shown = read ? utf8(variant_stringify(found, function)) : "nothing";
        if (read && close_enough(found, wanted)) {
            // A met expectation leaves a log entry too, so a run's log shows which checks took
            // place.
            LogEntry entry;
            entry.kind = "print";
            entry.message = "expect ok: " + utf8(step.subject) + " " + property + " = " + shown;
            engine_.record_log(std::move(entry));
        } else {
            fail("timeline", step.describe() + " not met: " + property + " is " + shown +
                                 ", expected " + utf8(variant_stringify(wanted, function)));
        }
        variant_destroy(found, function);
        variant_destroy(wanted, function);
        // Returns past the shared refusal report below, since the check has already reported its
        // own result.
        return;
    }
    default:
        return;
    }
    if (!why.empty()) {
        fail("timeline", step.describe() + " refused: " + why);
    }
}

void TimelinePlayer::frame_start(std::int64_t frame) {
    // The log is copied once per frame, before any step runs. Lines that this frame's steps cause
    // are not in the copy, so a wait can find them in the next frame at the earliest.
    const std::vector<LogEntry> log = engine_.log_entries();
    // The mark has to be added before the steps are looked at, because a wait due in this very
    // frame searches for it.
    marks_.emplace_back(log.size(), frame);
    std::vector<const TimelineStep*> controls;
    while (cursor_ < timeline_.steps.size()) {
        const TimelineStep& step = timeline_.steps[cursor_];
        // Steps run strictly in list order, and one that is not due holds back all behind it. A
        // step whose frame has already passed runs at once: frame 5 listed after frame 10 runs in
        // frame 10.
        const std::int64_t due = step.relative ? last_completed_ + step.when : step.when;
        if (due > frame) {
            break;
        }
        if (step.kind == Kind::WaitLog) {
            // New lines are those logged from the frame the wait began.
            std::size_t from = log.size();
            for (const auto& [size, at] : marks_) {
                if (at == due) {
                    from = size;
                }
            }
            const std::string wanted = utf8(step.subject);
            std::size_t found = log.size();
            // Stops at the earliest matching line, because its frame is what the following steps
            // are timed from.
            for (std::size_t line = from; line < log.size() && found == log.size(); ++line) {
                if (log[line].message.find(wanted) != std::string::npos ||
                    log[line].description.find(wanted) != std::string::npos) {
                    found = line;
                }
            }
            if (found < log.size()) {
                // Completion is dated to the frame the line was logged in, not the frame it was
                // noticed in. For a line logged in frame 7 and found at the start of frame 8, a
                // following +1 step is due at 8 and still runs in this pass.
                last_completed_ = appeared_frame(found);
            } else if (frame - due >= step.number) {
                fail("timeline", step.describe() + " not met: no log line held it within " +
                                     std::to_string(step.number) + " frames (frame " +
                                     std::to_string(frame) + ")");
                last_completed_ = frame;
            } else {
                break;
            }
            ++cursor_;
            continue;
        }
        // Relies on the enum listing all input event kinds first, with MouseMotion as the last of
        // them. A kind added on the wrong side would be ignored by send() or run as a control
        // step.
        if (step.kind <= Kind::MouseMotion) {
            send(step);
        } else {
            controls.push_back(&step);
        }
        last_completed_ = frame;
        ++cursor_;
    }
    // Control steps run after all of the frame's input events, even those listed behind them, and
    // keep their own order. The pointers lead into timeline_.steps, so that list must not be
    // replaced before this loop ends.
    for (const TimelineStep* step : controls) {
        run_control(*step);
    }
}

void TimelinePlayer::finish() {
    // Only the step at the cursor can be an open wait, since the cursor does not pass a wait until
    // it is met or has failed.
    if (cursor_ < timeline_.steps.size() && timeline_.steps[cursor_].kind == Kind::WaitLog) {
        fail("timeline", timeline_.steps[cursor_].describe() +
                             " not met: the run ended before a log line held it");
    }
}

} // namespace fakeengine
