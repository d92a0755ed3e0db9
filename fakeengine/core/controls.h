// The stand-in's user-interface state and the player's actions on controls: visibility through
// the tree, one focus owner per viewport, the hovered control, and presses, selections, slides
// and typing carried out as a player's input would.
#pragma once

#include "core/objects.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fakeengine {

class Engine;

class Controls {
public:
    explicit Controls(Engine& engine);

    // Whether a CanvasItem is visible itself (visible until hidden).
    bool visible(const Object& item) const;
    // Whether the node is drawn: inside the tree, visible itself and under visible CanvasItems
    // up to the first other parent; a hidden Window hides everything in it.
    bool visible_in_tree(const Object* node) const;
    // Whether anything above the node hides it: a hidden CanvasItem or Window among its parents.
    bool hidden_above(const Object* node) const;
    void set_visible(Object& item, bool shown);

    // The control holding the focus in the node's viewport, or null.
    Object* focus_owner(const Object* node) const;
    // Moves the focus of the control's viewport to it: focus_exited on the control that had it,
    // then focus_entered on this one.
    void grab_focus(Object& control);
    void release_focus(Object& control);

    // The player's actions; each gives an empty text when accepted, else why it was refused.
    std::string press(Object* control);
    std::string toggle(Object* control);
    std::string focus(Object* control);
    std::string select(Object* control, std::int64_t index);
    std::string slide(Object* control, double value);
    std::string type_text(Object* control, std::u32string_view text);
    std::string hover(Object* control);

    // The node a player's step names: an absolute path ("/root/..."), "%Name" for the one node of
    // the tree with that unique name, else a path from the current scene; in a path, "*" stands
    // for the one child the rest of it leads on from. Null with the reason.
    Object* find_target(std::u32string_view path, std::string& why);

    // Emits a signal of the object with the given arguments (copied by the emission).
    void emit(Object& object, std::u32string_view signal,
              std::initializer_list<const Variant*> arguments = {});

    // CanvasItem.queue_redraw: the item is drawn once at the end of the frame, however often it
    // asked before.
    void queue_redraw(Object& item);
    // Draws the waiting items still inside the tree, in the order they asked: each one's _draw
    // virtual runs, and only that item may draw while it does.
    void draw_pending();
    // A drawing call: kept as "<path> <command>" when made on the item being drawn, refused with
    // the engine's error otherwise.
    void record_drawing(Object& item, std::string_view command);
    // What was drawn, oldest first.
    const std::vector<std::string>& drawn() const noexcept { return drawn_; }

private:
    bool is(const Object* object, std::string_view class_name) const;
    std::string refuse_unless_usable(Object* control, std::string_view class_name) const;
    Object* viewport_of(const Object* node) const;

    Engine& engine_;
    std::unordered_map<std::uint64_t, std::uint64_t> focus_; // viewport id -> control id
    std::uint64_t hovered_ = 0;
    std::vector<std::uint64_t> redraws_; // ids of the items waiting for their draw
    std::uint64_t drawing_ = 0;          // the item whose _draw is running
    std::vector<std::string> drawn_;
};

// Range.set_value: snapped to the step from min_value, clamped to the range, value_changed(value)
// only when the value changes.
void range_set_value(Engine& engine, Object& range, double value, bool signal);
double range_value(const Object& range, const char* key);

// Whether the value is one of the described enum ("Class.Enum"); a value outside it is a
// recorded failure naming `function`.
bool enum_value_described(const Engine& engine, std::string_view class_enum, std::int64_t value,
                          std::string_view function);

void install_control_methods(Engine& engine);

} // namespace fakeengine
