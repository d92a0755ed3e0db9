// Declared child nodes: bound by name on READY, created when missing, replaced with a warning
// when of the wrong class.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gd::gdclass {

class Instance;

// One declared child: the member it is stored in and how a node reaches it.
struct ChildDescription {
    std::string member; // TitleCase; the name of the node, found and made
    // Where the node is looked for; empty means the member's name, "-" that the member is never
    // looked up, made or named.
    std::string path;
    std::function<std::string()> engine_class; // the class a missing node is made of
    // Stores the node when it is of the member's class (a subclass included); false otherwise.
    std::function<bool(Instance&, void*)> take;
    // The node the member holds already, when the game filled it before READY: it is added or
    // swapped in instead of a new one. Unset or null: the member holds none.
    std::function<void*(Instance&)> held;
    // A member the game keeps to itself: a node added for it is an internal child at the front.
    bool internal = false;
    // A record that embeds a pointer to a game class: bound only to a scene node of exactly
    // that class (`engine_class`), whose game value `take` stores in the embedded pointer; such a
    // node is never made or replaced, and a missing or other one is reported and passed over.
    bool composite = false;
    // The members of a record-valued child, bound the same way under the member's node.
    std::vector<ChildDescription> children;
};

// Whether the engine object is of the named engine class or one derived from it.
bool IsA(void* object, std::string_view engine_class);

// Binds every declared child of the instance whose engine object is `node`, in order. In the
// editor, nodes made or swapped in are owned by the edited scene's root. `class_name` names the
// instance's class in the warning.
void BindChildren(const std::vector<ChildDescription>& children, Instance& self, void* node,
                  std::string_view class_name, bool in_editor);

} // namespace gd::gdclass
