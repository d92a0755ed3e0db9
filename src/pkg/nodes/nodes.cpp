// Node base operations over the engine's Node and SceneTree methods.
#include "pkg/nodes/nodes.h"

#include "internal/base/abort.h"

#include <string>

namespace pkg::nodes {

namespace {

// A node outside the tree gives the null tree; acting on it is misuse of a reference.
gd::SceneTree TreeOrAbort(const gd::Node& node) {
    gd::SceneTree tree = node.get_tree();
    if (tree.is_null()) {
        gd::Fail(gd::kInvalidReference);
    }
    return tree;
}

} // namespace

void Exit(const gd::Node& node, ExitCode code) {
    // The engine quits at the end of the current frame, so code after this call still runs.
    TreeOrAbort(node).quit(static_cast<std::int32_t>(code));
}

gd::SceneTree Tree(const gd::Node& node) {
    // Outside the tree this returns the null tree instead of failing as Exit does, so the caller
    // has to test it.
    return node.get_tree();
}

gd::Viewport Viewport(const gd::Node& node) {
    return node.get_viewport();
}

void RPCConfig(const gd::Node& node, const gd::String::Name& method,
               const rpc::ConfigData& config) {
    node.rpc_config(method, gd::Any::New(config.ToDictionary()));
}

void AddToGroup(const gd::Node& node, const groups::GoGroup& group) {
    // The false makes the membership non-persistent: it is not stored when the node is packed into
    // a scene.
    node.add_to_group(group, false);
}

void CallGroupVariants(const gd::Node& node, const groups::GoGroup& group, std::string_view method,
                       std::vector<gd::OwnedVariant> arguments) {
    // Fetched first, so a node outside the tree fails before any argument is moved.
    const gd::SceneTree tree = TreeOrAbort(node);
    std::vector<gd::OwnedVariant> all;
    // The group and method travel in the same list as the arguments and must come first, in this
    // order; three arguments make five values.
    all.reserve(arguments.size() + 2);
    all.push_back(gd::OwnedName(group));
    all.push_back(gd::OwnedName(method));
    for (gd::OwnedVariant& argument : arguments) {
        all.push_back(std::move(argument));
    }
    (void)gd::object::CallThroughVariants(tree, "call_group",
                                          std::span<const gd::OwnedVariant>(all));
}

void CallGroupArray(const gd::Node& node, const groups::GoGroup& group, std::string_view method,
                    const gd::Array::Contains<gd::Any>& arguments) {
    const std::int64_t count = arguments.Len();
    std::vector<gd::OwnedVariant> values;
    values.reserve(static_cast<std::size_t>(count));
    for (std::int64_t index = 0; index < count; ++index) {
        // Each element becomes an owned value in its original order, so both ways of calling a
        // group end in CallGroupVariants.
        values.push_back(gd::OwnedValue(arguments.Index(index)));
    }
    CallGroupVariants(node, group, method, std::move(values));
}

void RPCConfigDictionary(const gd::Node& node, const gd::String::Name& method,
                         const gd::Dictionary::Map<gd::Any, gd::Any>& config) {
    node.rpc_config(method, gd::Any::New(config));
}

std::string GlobalizePath(std::string_view path) {
    return gd::String::Take(gd::ProjectSettings::singleton().globalize_path(path));
}

bool InEditor() {
    // True for code running inside the editor, false in a game started from it.
    return gd::Engine::singleton().is_editor_hint();
}

gd::Node ChildAt(const gd::Node& node, const gd::Path::ToNode& path) {
    // A path that leads nowhere gives a null node, which the caller must check for.
    return node.get_node_or_null(path);
}

std::string VariantText(const gd::Any& value) {
    // Nil becomes empty text, so a caller cannot tell it from an empty String.
    if (value.IsNil()) {
        return {};
    }
    return gd::OwnedText(gd::OwnedValue(value));
}

} // namespace pkg::nodes
