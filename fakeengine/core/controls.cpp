// Engine methods of the controls (CanvasItem visibility, buttons, option lists, ranges, text
// fields, focus, hover, theme overrides) and the player's actions on them.
#include "core/controls.h"

#include "core/engine.h"
#include "core/scene.h"
#include "core/signals.h"
#include "core/variant_ops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace fakeengine {

namespace {

constexpr std::string_view function = "controls";

bool stored_boolean(const Object& object, std::string_view key, bool otherwise) {
    const auto found = object.properties.find(key);
    if (found == object.properties.end()) {
        return otherwise;
    }
    if (found->second.type == Bool) {
        return found->second.as<bool>();
    }
    if (found->second.type == Int) {
        return found->second.as<std::int64_t>() != 0;
    }
    return otherwise;
}

std::int64_t stored_integer(const Object& object, std::string_view key, std::int64_t otherwise) {
    const auto found = object.properties.find(key);
    if (found == object.properties.end()) {
        return otherwise;
    }
    if (found->second.type == Int) {
        return found->second.as<std::int64_t>();
    }
    if (found->second.type == Float) {
        return static_cast<std::int64_t>(found->second.as<double>());
    }
    return otherwise;
}

std::u32string stored_text(const Object& object, std::string_view key) {
    const auto found = object.properties.find(key);
    if (found == object.properties.end()) {
        return {};
    }
    if (found->second.type == StringType) {
        return string_text(found->second.data, function);
    }
    if (found->second.type == StringNameType) {
        return name_text(found->second.data, function);
    }
    return {};
}

void store(Object& object, std::string_view key, const Variant& value) {
    Variant& slot = object.properties[std::string(key)];
    variant_destroy(slot, function);
    variant_copy(slot, value, function);
}

void store_boolean(Object& object, std::string_view key, bool value) {
    Variant held{};
    variant_set_boolean(held, value);
    store(object, key, held);
}

void store_integer(Object& object, std::string_view key, std::int64_t value) {
    Variant held{};
    variant_set_integer(held, value);
    store(object, key, held);
}

void store_real(Object& object, std::string_view key, double value) {
    Variant held{};
    variant_set_real(held, value);
    store(object, key, held);
}

void store_text(Object& object, std::string_view key, std::u32string text) {
    Variant held{};
    variant_set_text(held, std::move(text), function);
    store(object, key, held);
    variant_destroy(held, function);
}

void engine_error(Engine& engine, std::string_view where, std::string message) {
    engine.scene->report_error(where, std::move(message));
}

// The hash the description gives a virtual, so the engine's own calls use the described one.
std::uint32_t virtual_hash(Engine& engine, std::string_view class_name, std::string_view name) {
    const ApiClass* described = engine.api.find_class(class_name);
    const ApiMethod* method =
        described != nullptr ? engine.api.find_method(*described, name) : nullptr;
    return method != nullptr ? method->hash : 0;
}

bool toggle_mode(const Engine& engine, const Object& button) {
    // Check boxes and check buttons are toggles from the start.
    bool check = false;
    for (const char* name : {"CheckBox", "CheckButton"}) {
        const ClassInfo* cls = engine.find_class(name);
        check = check || (cls != nullptr && button.cls->is_a(cls));
    }
    return stored_boolean(button, "toggle_mode", check);
}

std::string item_key(std::int64_t index, const char* what) {
    return "popup/item_" + std::to_string(index) + "/" + what;
}

std::int64_t item_count(const Object& option) {
    return std::max<std::int64_t>(0, stored_integer(option, "item_count", 0));
}

} // namespace

Controls::Controls(Engine& engine) : engine_(engine) {}

bool Controls::is(const Object* object, std::string_view class_name) const {
    const ClassInfo* cls = engine_.find_class(class_name);
    return object != nullptr && cls != nullptr && object->cls->is_a(cls);
}

void Controls::emit(Object& object, std::u32string_view signal,
                    std::initializer_list<const Variant*> arguments) {
    NameEntry* name = engine_.names.intern(signal, false);
    signal_emit(object, name, arguments.begin(), static_cast<std::int64_t>(arguments.size()),
                function);
    engine_.names.release(name, function);
}

bool Controls::visible(const Object& item) const {
    return stored_boolean(item, "visible", true);
}

bool Controls::hidden_above(const Object* node) const {
    const NodeState* state = engine_.scene->find(node);
    for (const Object* parent = state != nullptr ? state->parent : nullptr; parent != nullptr;) {
        if (is(parent, "CanvasItem")) {
            if (!visible(*parent)) {
                return true;
            }
        } else {
            // The chain of CanvasItems ends here; a hidden window still hides its content.
            return is(parent, "Window") && !visible(*parent);
        }
        const NodeState* above = engine_.scene->find(parent);
        parent = above != nullptr ? above->parent : nullptr;
    }
    return false;
}

bool Controls::visible_in_tree(const Object* node) const {
    const NodeState* state = engine_.scene->find(node);
    if (state == nullptr || !state->inside) {
        return false;
    }
    if ((is(node, "CanvasItem") || is(node, "Window")) && !visible(*node)) {
        return false;
    }
    return !hidden_above(node);
}

void Controls::set_visible(Object& item, bool shown) {
    if (visible(item) == shown) {
        return;
    }
    store_boolean(item, "visible", shown);
    emit(item, U"visibility_changed");
}

Object* Controls::viewport_of(const Object* node) const {
    const NodeState* state = engine_.scene->find(node);
    for (const Object* current = state != nullptr ? state->parent : nullptr; current != nullptr;) {
        if (is(current, "Viewport")) {
            return const_cast<Object*>(current);
        }
        const NodeState* above = engine_.scene->find(current);
        current = above != nullptr ? above->parent : nullptr;
    }
    return nullptr;
}

Object* Controls::focus_owner(const Object* node) const {
    const Object* viewport = is(node, "Viewport") ? node : viewport_of(node);
    if (viewport == nullptr) {
        return nullptr;
    }
    const auto found = focus_.find(viewport->id);
    Object* owner = found != focus_.end() ? engine_.objects.find(found->second) : nullptr;
    const NodeState* state = owner != nullptr ? engine_.scene->find(owner) : nullptr;
    return state != nullptr && state->inside && viewport_of(owner) == viewport ? owner : nullptr;
}

void Controls::grab_focus(Object& control) {
    const NodeState* state = engine_.scene->find(&control);
    Object* viewport = viewport_of(&control);
    if (state == nullptr || !state->inside || viewport == nullptr) {
        engine_error(engine_, "Control.grab_focus", "Condition \"!is_inside_tree()\" is true.");
        return;
    }
    Object* before = focus_owner(&control);
    if (before == &control) {
        return;
    }
    focus_[viewport->id] = control.id;
    if (before != nullptr) {
        emit(*before, U"focus_exited");
    }
    emit(control, U"focus_entered");
}

void Controls::release_focus(Object& control) {
    if (focus_owner(&control) != &control) {
        return;
    }
    focus_.erase(viewport_of(&control)->id);
    emit(control, U"focus_exited");
}

// ---- the player's actions ------------------------------------------------------------------

std::string Controls::refuse_unless_usable(Object* control, std::string_view class_name) const {
    if (control == nullptr) {
        return "no node";
    }
    if (!is(control, class_name)) {
        return to_utf8(engine_.scene->path_of(control)) + " is a " + control->cls->name +
               ", not a " + std::string(class_name);
    }
    if (!visible_in_tree(control)) {
        return to_utf8(engine_.scene->path_of(control)) + " is not visible in the tree";
    }
    return {};
}

std::string Controls::press(Object* control) {
    if (std::string why = refuse_unless_usable(control, "BaseButton"); !why.empty()) {
        return why;
    }
    if (stored_boolean(*control, "disabled", false)) {
        return to_utf8(engine_.scene->path_of(control)) + " is disabled";
    }
    // A click takes the focus first, then the button goes down and comes back up.
    grab_focus(*control);
    emit(*control, U"button_down");
    if (toggle_mode(engine_, *control)) {
        const bool on = !stored_boolean(*control, "button_pressed", false);
        store_boolean(*control, "button_pressed", on);
        Variant argument{};
        variant_set_boolean(argument, on);
        const void* raw[] = {&on};
        call_virtual(*control, "_toggled", virtual_hash(engine_, "BaseButton", "_toggled"), raw,
                     nullptr);
        emit(*control, U"toggled", {&argument});
    }
    call_virtual(*control, "_pressed", virtual_hash(engine_, "BaseButton", "_pressed"), nullptr,
                 nullptr);
    emit(*control, U"pressed");
    emit(*control, U"button_up");
    return {};
}

std::string Controls::toggle(Object* control) {
    if (control != nullptr && is(control, "BaseButton") && !toggle_mode(engine_, *control)) {
        return to_utf8(engine_.scene->path_of(control)) + " is not in toggle mode";
    }
    return press(control);
}

std::string Controls::focus(Object* control) {
    if (std::string why = refuse_unless_usable(control, "Control"); !why.empty()) {
        return why;
    }
    grab_focus(*control);
    return {};
}

std::string Controls::select(Object* control, std::int64_t index) {
    if (std::string why = refuse_unless_usable(control, "OptionButton"); !why.empty()) {
        return why;
    }
    if (stored_boolean(*control, "disabled", false)) {
        return to_utf8(engine_.scene->path_of(control)) + " is disabled";
    }
    if (index < 0 || index >= item_count(*control)) {
        return "item " + std::to_string(index) + " is out of range for " +
               to_utf8(engine_.scene->path_of(control)) + " (" +
               std::to_string(item_count(*control)) + " items)";
    }
    store_integer(*control, "selected", index);
    store_text(*control, "text", stored_text(*control, item_key(index, "text")));
    Variant argument{};
    variant_set_integer(argument, index);
    emit(*control, U"item_selected", {&argument});
    return {};
}

std::string Controls::slide(Object* control, double value) {
    if (std::string why = refuse_unless_usable(control, "Range"); !why.empty()) {
        return why;
    }
    range_set_value(engine_, *control, value, true);
    return {};
}

std::string Controls::type_text(Object* control, std::u32string_view text) {
    if (std::string why = refuse_unless_usable(control, "LineEdit"); !why.empty()) {
        return why;
    }
    if (!stored_boolean(*control, "editable", true)) {
        return to_utf8(engine_.scene->path_of(control)) + " is not editable";
    }
    grab_focus(*control);
    store_text(*control, "text", std::u32string(text));
    Variant argument{};
    variant_set_text(argument, std::u32string(text), function);
    emit(*control, U"text_changed", {&argument});
    variant_destroy(argument, function);
    return {};
}

std::string Controls::hover(Object* control) {
    if (std::string why = refuse_unless_usable(control, "Control"); !why.empty()) {
        return why;
    }
    Object* before = engine_.objects.find(hovered_);
    if (before == control) {
        return {};
    }
    hovered_ = control->id;
    if (before != nullptr) {
        emit(*before, U"mouse_exited");
    }
    emit(*control, U"mouse_entered");
    return {};
}

Object* Controls::find_target(std::u32string_view path, std::string& why) {
    Scene& scene = *engine_.scene;
    if (scene.root() == nullptr) {
        why = "there is no scene tree";
        return nullptr;
    }
    Object* found = nullptr;
    if (path.starts_with(U'%')) {
        const std::u32string_view name = path.substr(1);
        std::vector<Object*> matches;
        std::vector<Object*> pending{scene.root()};
        while (!pending.empty()) {
            Object* node = pending.back();
            pending.pop_back();
            const NodeState* state = scene.find(node);
            if (state->unique_name && state->name == name) {
                matches.push_back(node);
            }
            for (Object* child : scene.children(node, true)) {
                pending.push_back(child);
            }
        }
        if (matches.size() != 1) {
            why = std::string(matches.empty() ? "no node" : "several nodes") + " in the tree " +
                  (matches.empty() ? "has" : "have") + " the unique name " +
                  to_utf8(std::u32string(name));
            return nullptr;
        }
        found = matches.front();
    } else if (const std::size_t star = path.find(U"/*/"); star != std::u32string_view::npos) {
        // A node whose name a run cannot know (a player's id): "*" stands for any one child, and
        // the rest of the path must lead on from exactly one of them.
        const std::u32string_view head = path.substr(0, star);
        const std::u32string_view rest = path.substr(star + 3);
        Object* from = head.starts_with(U'/')           ? scene.resolve(scene.root(), head)
                       : scene.current_scene != nullptr ? scene.resolve(scene.current_scene, head)
                                                        : nullptr;
        std::vector<Object*> matches;
        if (from != nullptr) {
            for (Object* child : scene.children(from, false)) {
                if (Object* match = scene.resolve(child, rest); match != nullptr) {
                    matches.push_back(match);
                }
            }
        }
        if (matches.size() > 1) {
            why = "several nodes match " + to_utf8(std::u32string(path));
            return nullptr;
        }
        found = matches.empty() ? nullptr : matches.front();
    } else if (path.starts_with(U'/')) {
        found = scene.resolve(scene.root(), path);
    } else if (scene.current_scene != nullptr) {
        found = scene.resolve(scene.current_scene, path);
    }
    if (found == nullptr) {
        why = "no node at " + to_utf8(std::u32string(path));
    }
    return found;
}

bool enum_value_described(const Engine& engine, std::string_view class_enum, std::int64_t value,
                          std::string_view caller) {
    const std::size_t dot = class_enum.find('.');
    const std::string class_name(class_enum.substr(0, dot));
    const std::string enum_name(class_enum.substr(dot + 1));
    const nlohmann::json& document = engine.api.document();
    const auto& classes = document.contains("classes") ? document["classes"] : document;
    for (const auto& described : classes) {
        if (!described.is_object() || described.value("name", "") != class_name ||
            !described.contains("enums")) {
            continue;
        }
        for (const auto& listed : described["enums"]) {
            if (listed.value("name", "") != enum_name) {
                continue;
            }
            for (const auto& entry : listed["values"]) {
                if (entry.value("value", std::int64_t{-1}) == value) {
                    return true;
                }
            }
            fail(caller, std::to_string(value) + " is not a value of " + std::string(class_enum));
            return false;
        }
    }
    fail(caller, "the description has no enum " + std::string(class_enum));
    return false;
}

// ---- Range ---------------------------------------------------------------------------------

double range_value(const Object& range, const char* key) {
    const auto found = range.properties.find(key);
    if (found != range.properties.end() && found->second.type == Float) {
        return found->second.as<double>();
    }
    if (found != range.properties.end() && found->second.type == Int) {
        return static_cast<double>(found->second.as<std::int64_t>());
    }
    const std::string_view name = key;
    return name == "max_value" ? 100.0 : name == "step" ? 1.0 : 0.0;
}

void range_set_value(Engine& engine, Object& range, double value, bool signal) {
    const double minimum = range_value(range, "min_value");
    const double maximum = range_value(range, "max_value");
    const double step = range_value(range, "step");
    if (step > 0) {
        value = std::round((value - minimum) / step) * step + minimum;
    }
    value = std::min(value, maximum);
    value = std::max(value, minimum);
    const double before = range_value(range, "value");
    if (before == value && range.properties.contains("value")) {
        return;
    }
    store_real(range, "value", value);
    if (signal && before != value) {
        Variant argument{};
        variant_set_real(argument, value);
        engine.controls->emit(range, U"value_changed", {&argument});
    }
}

// ---- drawing -------------------------------------------------------------------------------

void Controls::queue_redraw(Object& item) {
    if (std::find(redraws_.begin(), redraws_.end(), item.id) == redraws_.end()) {
        redraws_.push_back(item.id);
    }
}

void Controls::draw_pending() {
    std::vector<std::uint64_t> waiting;
    waiting.swap(redraws_);
    for (const std::uint64_t id : waiting) {
        Object* item = engine_.objects.find(id);
        if (item == nullptr || !visible_in_tree(item)) {
            continue;
        }
        drawing_ = id;
        call_virtual(*item, "_draw", virtual_hash(engine_, "CanvasItem", "_draw"), nullptr,
                     nullptr);
        drawing_ = 0;
    }
}

void Controls::record_drawing(Object& item, std::string_view command) {
    if (drawing_ != item.id) {
        fail(command, "Drawing is only allowed inside this node's _draw(), functions connected to "
                      "its \"draw\" signal, or when it receives NOTIFICATION_DRAW (" +
                          to_utf8(engine_.scene->path_of(&item)) + ")");
        return;
    }
    std::string entry = to_utf8(engine_.scene->path_of(&item));
    entry += ' ';
    entry += command;
    drawn_.push_back(std::move(entry));
}

namespace {

std::string PointText(const Variant& value) {
    if (value.type != Vector2) {
        return "?";
    }
    const auto& point = value.as<std::array<float, 2>>();
    char text[64];
    std::snprintf(text, sizeof text, "(%g, %g)", static_cast<double>(point[0]),
                  static_cast<double>(point[1]));
    return text;
}

} // namespace

// ---- the methods ---------------------------------------------------------------------------

void install_control_methods(Engine& engine) {
    auto controls = [](MethodCall& call) -> Controls& { return *call.engine.controls; };
    // Visible until hidden, as the engine's canvas items and windows are.
    define_described(engine, "CanvasItem", "is_visible", [controls](MethodCall& call) {
        call.return_boolean(controls(call).visible(*call.self));
    });
    define_described(engine, "CanvasItem", "set_visible", [controls](MethodCall& call) {
        controls(call).set_visible(*call.self, call.boolean(0));
    });
    for (const char* cls : {"CanvasItem", "Window"}) {
        define_described(engine, cls, "show", [controls](MethodCall& call) {
            controls(call).set_visible(*call.self, true);
        });
        define_described(engine, cls, "hide", [controls](MethodCall& call) {
            controls(call).set_visible(*call.self, false);
        });
    }
    define_described(engine, "CanvasItem", "is_visible_in_tree", [controls](MethodCall& call) {
        call.return_boolean(controls(call).visible_in_tree(call.self));
    });
    define_described(engine, "CanvasItem", "queue_redraw",
                     [controls](MethodCall& call) { controls(call).queue_redraw(*call.self); });
    define_described(engine, "CanvasItem", "draw_line", [controls](MethodCall& call) {
        controls(call).record_drawing(*call.self, "draw_line " + PointText(call.argument(0)) + " " +
                                                      PointText(call.argument(1)));
    });

    // Control: focus, tooltips and theme overrides kept under the names a scene file uses.
    define_described(engine, "Control", "grab_focus",
                     [controls](MethodCall& call) { controls(call).grab_focus(*call.self); });
    define_described(engine, "Control", "release_focus",
                     [controls](MethodCall& call) { controls(call).release_focus(*call.self); });
    define_described(engine, "Control", "has_focus", [controls](MethodCall& call) {
        call.return_boolean(controls(call).focus_owner(call.self) == call.self);
    });
    define_described(engine, "Control", "add_theme_color_override", [](MethodCall& call) {
        store(*call.self, "theme_override_colors/" + to_utf8(call.text(0)), call.argument(1));
    });
    define_described(engine, "Control", "add_theme_font_size_override", [](MethodCall& call) {
        store(*call.self, "theme_override_font_sizes/" + to_utf8(call.text(0)), call.argument(1));
    });

    // BaseButton: the pressed state moves only in toggle mode, with toggled(on) on a change.
    define_described(engine, "BaseButton", "is_toggle_mode", [](MethodCall& call) {
        call.return_boolean(toggle_mode(call.engine, *call.self));
    });
    define_described(engine, "BaseButton", "set_toggle_mode", [](MethodCall& call) {
        const bool on = call.boolean(0);
        if (!on) {
            store_boolean(*call.self, "button_pressed", false);
        }
        store_boolean(*call.self, "toggle_mode", on);
    });
    define_described(engine, "BaseButton", "is_pressed", [](MethodCall& call) {
        call.return_boolean(stored_boolean(*call.self, "button_pressed", false));
    });
    define_described(engine, "BaseButton", "set_pressed", [controls](MethodCall& call) {
        const bool on = call.boolean(0);
        if (!toggle_mode(call.engine, *call.self) ||
            stored_boolean(*call.self, "button_pressed", false) == on) {
            return;
        }
        store_boolean(*call.self, "button_pressed", on);
        Variant argument{};
        variant_set_boolean(argument, on);
        controls(call).emit(*call.self, U"toggled", {&argument});
    });
    define_described(engine, "BaseButton", "set_pressed_no_signal", [](MethodCall& call) {
        if (toggle_mode(call.engine, *call.self)) {
            store_boolean(*call.self, "button_pressed", call.boolean(0));
        }
    });
    define_described(engine, "BaseButton", "is_disabled", [](MethodCall& call) {
        call.return_boolean(stored_boolean(*call.self, "disabled", false));
    });
    define_described(engine, "BaseButton", "set_disabled", [](MethodCall& call) {
        store_boolean(*call.self, "disabled", call.boolean(0));
    });

    // OptionButton: items as a scene file writes them ("popup/item_<n>/text" and "/id").
    define_described(engine, "OptionButton", "get_item_count",
                     [](MethodCall& call) { call.return_integer(item_count(*call.self)); });
    define_described(engine, "OptionButton", "set_item_count", [](MethodCall& call) {
        const std::int64_t count = call.integer(0);
        if (count < 0) {
            engine_error(call.engine, "OptionButton.set_item_count",
                         "Condition \"p_count < 0\" is true.");
            return;
        }
        store_integer(*call.self, "item_count", count);
    });
    define_described(engine, "OptionButton", "add_item", [](MethodCall& call) {
        const std::int64_t index = item_count(*call.self);
        const std::int64_t id = call.arguments.size() > 1 ? call.integer(1) : -1;
        store_text(*call.self, item_key(index, "text"), call.text(0));
        store_integer(*call.self, item_key(index, "id"), id == -1 ? index : id);
        store_integer(*call.self, "item_count", index + 1);
    });
    define_described(engine, "OptionButton", "clear", [](MethodCall& call) {
        const std::int64_t count = item_count(*call.self);
        for (std::int64_t index = 0; index < count; ++index) {
            for (const char* what : {"text", "id"}) {
                const auto found = call.self->properties.find(item_key(index, what));
                if (found != call.self->properties.end()) {
                    variant_destroy(found->second, function);
                    call.self->properties.erase(found);
                }
            }
        }
        store_integer(*call.self, "item_count", 0);
        store_integer(*call.self, "selected", -1);
    });
    define_described(engine, "OptionButton", "get_item_text", [](MethodCall& call) {
        const std::int64_t index = call.integer(0);
        if (index < 0 || index >= item_count(*call.self)) {
            engine_error(call.engine, "OptionButton.get_item_text",
                         "Index p_idx = " + std::to_string(index) + " is out of bounds (" +
                             std::to_string(item_count(*call.self)) + ").");
            call.return_text(U"");
            return;
        }
        call.return_text(stored_text(*call.self, item_key(index, "text")));
    });
    define_described(engine, "OptionButton", "get_item_id", [](MethodCall& call) {
        const std::int64_t index = call.integer(0);
        if (index < 0 || index >= item_count(*call.self)) {
            engine_error(call.engine, "OptionButton.get_item_id",
                         "Index p_idx = " + std::to_string(index) + " is out of bounds (" +
                             std::to_string(item_count(*call.self)) + ").");
            call.return_integer(0);
            return;
        }
        call.return_integer(stored_integer(*call.self, item_key(index, "id"), index));
    });
    define_described(engine, "OptionButton", "select", [](MethodCall& call) {
        // The index is stored and nothing is emitted: item_selected is the player's alone.
        const std::int64_t index = call.integer(0);
        const std::int64_t count = item_count(*call.self);
        if (index != -1 && (index < 0 || index >= count)) {
            engine_error(
                call.engine, "OptionButton.select",
                "Index p_which = " + std::to_string(index) +
                    " is out of bounds (popup->get_item_count() = " + std::to_string(count) + ").");
            return;
        }
        store_integer(*call.self, "selected", index);
        store_text(*call.self, "text",
                   index < 0 ? std::u32string() : stored_text(*call.self, item_key(index, "text")));
    });
    define_described(engine, "OptionButton", "get_selected", [](MethodCall& call) {
        const std::int64_t selected = stored_integer(*call.self, "selected", -1);
        call.return_integer(selected < item_count(*call.self) ? selected : -1);
    });
    define_described(engine, "OptionButton", "get_selected_id", [](MethodCall& call) {
        const std::int64_t selected = stored_integer(*call.self, "selected", -1);
        call.return_integer(selected >= 0 && selected < item_count(*call.self)
                                ? stored_integer(*call.self, item_key(selected, "id"), selected)
                                : -1);
    });

    // Range: the bounds and step re-clamp the value, as the engine's setters do.
    struct Bound {
        const char* setter;
        const char* getter;
        const char* key;
    };
    for (Bound bound :
         {Bound{"set_min", "get_min", "min_value"}, Bound{"set_max", "get_max", "max_value"},
          Bound{"set_step", "get_step", "step"}}) {
        define_described(engine, "Range", bound.getter, [bound](MethodCall& call) {
            call.return_real(range_value(*call.self, bound.key));
        });
        define_described(engine, "Range", bound.setter, [bound](MethodCall& call) {
            store_real(*call.self, bound.key, call.real(0));
            const std::string_view key = bound.key;
            if (key == "min_value" &&
                range_value(*call.self, "max_value") < range_value(*call.self, "min_value")) {
                store_real(*call.self, "max_value", call.real(0));
            }
            range_set_value(call.engine, *call.self, range_value(*call.self, "value"), true);
        });
    }
    define_described(engine, "Range", "get_value",
                     [](MethodCall& call) { call.return_real(range_value(*call.self, "value")); });
    define_described(engine, "Range", "set_value", [](MethodCall& call) {
        range_set_value(call.engine, *call.self, call.real(0), true);
    });
    define_described(engine, "Range", "set_value_no_signal", [](MethodCall& call) {
        range_set_value(call.engine, *call.self, call.real(0), false);
    });

    // LineEdit: set_text is quiet; only typing emits text_changed.
    define_described(engine, "LineEdit", "set_text",
                     [](MethodCall& call) { store_text(*call.self, "text", call.text(0)); });
    define_described(engine, "LineEdit", "get_text",
                     [](MethodCall& call) { call.return_text(stored_text(*call.self, "text")); });
    define_described(engine, "LineEdit", "set_editable", [](MethodCall& call) {
        store_boolean(*call.self, "editable", call.boolean(0));
    });
    define_described(engine, "LineEdit", "is_editable", [](MethodCall& call) {
        call.return_boolean(stored_boolean(*call.self, "editable", true));
    });

    // ColorRect is white until coloured, as in the engine.
    define_described(engine, "ColorRect", "get_color", [](MethodCall& call) {
        const auto found = call.self->properties.find("color");
        if (found != call.self->properties.end()) {
            call.return_variant(found->second);
            return;
        }
        const float white[4] = {1, 1, 1, 1};
        variant_from_native(call.result, Color, white, call.method.qualified());
    });
}

} // namespace fakeengine
