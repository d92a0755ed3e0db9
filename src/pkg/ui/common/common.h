// Small engine steps the screens, menus and tools share: engine nodes found again by id, actions
// of input events, label texts, signal connections, the mouse mode and children cleared.
#pragma once

#include "classdb/InputEvent/InputEvent.h"
#include "classdb/Label/Label.h"
#include "classdb/Node/Node.h"
#include "variant/Callable/Callable.h"
#include "variant/Object/Object.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pkg::ui::common {

// The engine object behind an id as an engine W, or the null W once it is gone or is of another
// class: the screens keep node ids and resolve them again at each use.
template <typename W>
W EngineObject(std::uint64_t id) {
    return gd::ID<W>(id).Instance().first;
}

// Whether the event presses the action (not an echo, not exact).
bool ActionPressed(const gd::InputEvent& event, std::string_view action);
void SetLabelText(const gd::Label& label, std::string_view text);
std::string LabelText(const gd::Label& label);
// Object.connect without flags; false when the engine refuses.
bool Connect(const gd::Object& object, const gd::String::Name& signal,
             const gd::Callable::Function& callable);
// Input.mouse_mode: captured for play, visible while a screen is open.
void CaptureMouse();
void ShowMouse();
// Marks the input being handled as used on the node's viewport.
void MarkInputHandled(const gd::Node& node);
// Removes every child of the node and queues it for freeing, first to last.
void FreeChildren(const gd::Node& node);

} // namespace pkg::ui::common
