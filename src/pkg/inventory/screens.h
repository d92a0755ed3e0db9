// Small engine steps the inventory screens and menus share: finding a game node again by its
// object id, actions of input events, label texts, signal connections and the mouse mode.
#pragma once

#include "classdb/InputEvent/InputEvent.h"
#include "classdb/Label/Label.h"
#include "classdb/Node/Node.h"
#include "internal/gdextension/host.h"
#include "internal/gdreference/gdreference.h"
#include "internal/variant.h"
#include "pkg/logger/logger.h"
#include "pkg/nodes/nodes.h"
#include "pkg/nodes/value.h"

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace pkg::inventory {

// The live game value of class T behind an engine object id, or null once the node is gone or
// is of another class: connections and group calls may outlive the node they were made for.
template <typename T>
T* FindInstance(std::uint64_t id) {
    if (id == 0) {
        return nullptr;
    }
    void* object = gd::gdextension::Host.Objects.Lookup(id);
    if (object == nullptr) {
        return nullptr;
    }
    const auto [instance, class_name] = gd::internal::FindExtensionInstance(object);
    if (instance == nullptr || class_name != T::class_name) {
        return nullptr;
    }
    return static_cast<T*>(instance);
}

// The engine object behind an id as an engine W, or the null W once it is gone or is of another
// class: the screens keep node ids and resolve them again at each use.
template <gd::internal::EngineClass W>
W EngineObject(std::uint64_t id) {
    void* object = id == 0 ? nullptr : gd::gdextension::Host.Objects.Lookup(id);
    if (object == nullptr) {
        return W{};
    }
    return nodes::Cast<W>(gd::Object(gd::gdreference::RawObject(object)));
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
// A new engine node of the class, not yet in any tree (the caller adds it); null when the engine
// has no such class.
gd::Node MakeNode(std::string_view engine_class);
// Removes every child of the node and queues it for freeing, first to last.
void FreeChildren(const gd::Node& node);

// Sends the store's RPC to the server. A call the engine refuses is logged at the caller's place
// and ends the game: the store's copy would no longer follow the server's.
template <typename... Arguments>
bool SendOrExit(const gd::Node& node, logger::Logger& log, const std::source_location& location,
                std::string_view method, const Arguments&... arguments) {
    const gd::Result<void> sent = node.rpc(method, arguments...);
    if (!sent) {
        log.Err("RPC", std::string(method) + ": " + sent.error().message(), location);
        nodes::Exit(node, nodes::ExitCode::Error);
        return false;
    }
    return true;
}

} // namespace pkg::inventory
