// SceneTree.Add: the root window of the engine's main loop, found through the wrappers.
#include "classdb/SceneTree/extra.h"

#include "classdb/Engine/Engine.h"
#include "classdb/Engine/extra.h"
#include "classdb/SceneTree/SceneTree.h"
#include "classdb/Window/Window.h"

#include <string>

namespace gd::classdb::SceneTree {

namespace {

void Warn(const std::string& reason) {
    classdb::Engine::RaiseWarning(reason);
}

} // namespace

void Add(const gd::Node& node) {
    if (node.is_null()) {
        Warn("SceneTree.Add: no node to add (null or deleted reference)");
        return;
    }
    if (!gd::Object::As<gd::Node>(node).second) {
        Warn("SceneTree.Add: the object is a " + node.ClassName() + ", not a node; nothing added");
        return;
    }
    const gd::MainLoop loop = gd::Engine::singleton().get_main_loop();
    const auto [tree, is_tree] = gd::Object::As<gd::SceneTree>(loop);
    if (!is_tree) {
        Warn("SceneTree.Add: the main loop is not a scene tree; " + node.ClassName() +
             " not added");
        return;
    }
    const gd::Window root = tree.get_root();
    if (root.is_null()) {
        Warn("SceneTree.Add: the scene tree has no root window; " + node.ClassName() +
             " not added");
        return;
    }
    root.add_child(node, false, gd::Node::InternalMode::INTERNAL_MODE_DISABLED);
}

} // namespace gd::classdb::SceneTree
