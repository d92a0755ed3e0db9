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
    TreeOrAbort(node).quit(static_cast<std::int32_t>(code));
}

gd::SceneTree Tree(const gd::Node& node) {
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
    node.add_to_group(group, false);
}

void CallGroupVariants(const gd::Node& node, const groups::GoGroup& group, std::string_view method,
                       std::span<const gd::convert::Raw> arguments) {
    const gd::SceneTree tree = TreeOrAbort(node);
    std::vector<gd::convert::Raw> all;
    all.reserve(arguments.size() + 2);
    const gd::OwnedVariant group_name = gd::OwnedName(group);
    const gd::OwnedVariant method_name = gd::OwnedName(method);
    all.push_back(group_name.raw());
    all.push_back(method_name.raw());
    all.insert(all.end(), arguments.begin(), arguments.end());
    (void)gd::object::CallThroughVariants(tree, "call_group", all);
}

void CallGroupArray(const gd::Node& node, const groups::GoGroup& group, std::string_view method,
                    const gd::Array::Contains<gd::Any>& arguments) {
    const std::int64_t count = arguments.Len();
    std::vector<gd::OwnedVariant> values;
    values.reserve(static_cast<std::size_t>(count));
    std::vector<gd::convert::Raw> raws;
    raws.reserve(static_cast<std::size_t>(count));
    for (std::int64_t index = 0; index < count; ++index) {
        values.emplace_back(gd::convert::Traits<gd::Any>::Put(arguments.Index(index)));
        raws.push_back(values.back().raw());
    }
    CallGroupVariants(node, group, method, raws);
}

void RPCConfigDictionary(const gd::Node& node, const gd::String::Name& method,
                         const gd::Dictionary::Map<gd::Any, gd::Any>& config) {
    node.rpc_config(method, gd::Any::New(config));
}

std::string GlobalizePath(std::string_view path) {
    return gd::String::Take(gd::ProjectSettings::singleton().globalize_path(path));
}

bool InEditor() {
    return gd::Engine::singleton().is_editor_hint();
}

gd::Node ChildAt(const gd::Node& node, const gd::Path::ToNode& path) {
    return node.get_node_or_null(path);
}

std::string VariantText(const gd::Any& value) {
    if (value.IsNil()) {
        return {};
    }
    const gd::OwnedVariant held = gd::convert::PutAny(value);
    return gd::convert::TextOf(held.raw());
}

} // namespace pkg::nodes
