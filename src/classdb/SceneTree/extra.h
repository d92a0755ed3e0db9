// Putting a node under the root window of the running scene tree.
#pragma once

#include "classdb/Node/declaration.h"
#include "variant/Object/Object.h"

#include <type_traits>

namespace gd::classdb::SceneTree {

// Adds the node as a child of the root window, handing it to the engine. When the main loop is
// no scene tree, the tree has no root window, or the value is no node, nothing is added and a
// warning names the reason, so a node is never dropped unseen.
void Add(const gd::Node& node);

// The same for a game-class value or any other object reference.
template <typename V>
requires(ObjectAny<std::remove_pointer_t<V>> &&
         !std::is_base_of_v<gd::Node, V>) void Add(const V& value) {
    auto [node, matched] = gd::Object::As<gd::Node>(value);
    if (!matched) {
        node.reference = gd::detail::ReferenceOf(value);
    }
    Add(node);
}

} // namespace gd::classdb::SceneTree
