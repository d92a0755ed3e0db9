// Node base operations over the engine's Node and SceneTree methods.
#include "pkg/nodes/nodes.h"

#include "internal/abort.h"
#include "internal/gdextension/host.h"

#include <string>

namespace pkg::nodes {

namespace gdx = gd::gdextension;

namespace {

// The same text as the object references' own, without their header, whose names clash with the
// generated wrappers'.
constexpr std::string_view kInvalidReference =
    "use of an invalid reference (please read src/variant/Object/Object.h)";

// A node outside the tree gives the null tree; acting on it is misuse of a reference.
gd::SceneTree TreeOrAbort(const gd::Node& node) {
    gd::SceneTree tree = node.get_tree();
    if (tree.is_null()) {
        gd::Fail(kInvalidReference);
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
    Value group_name = Value::Name(group);
    Value method_name = Value::Name(method);
    all.push_back(group_name.raw());
    all.push_back(method_name.raw());
    all.insert(all.end(), arguments.begin(), arguments.end());
    gd::convert::Raw result =
        CallThroughVariants(EntryOf(gd::SceneTree::methods, "call_group"), tree, all);
    gd::convert::Destroy(result);
}

void CallGroupArray(const gd::Node& node, const groups::GoGroup& group, std::string_view method,
                    const gd::Array::Contains<gd::Any>& arguments) {
    const std::int64_t count = arguments.Len();
    std::vector<Value> values;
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
    node.rpc_config(method, AnyOf(config));
}

gd::convert::Raw CallThroughVariants(const gd::internal::MethodEntry& entry,
                                     const gd::internal::EngineObject& self,
                                     std::span<const gd::convert::Raw> arguments) {
    if (self.is_null()) {
        gd::Fail(kInvalidReference);
    }
    if (entry.bind == nullptr) {
        gd::internal::FailUnlinked(entry);
    }
    gdx::Variant result{};
    gdx::CallError error{};
    gdx::Host.Objects.Call(self.engine_pointer(), entry.bind, &result, arguments, &error);
    if (error.type != gdx::call_error::ok) {
        gd::convert::Destroy(result);
        return {};
    }
    return result;
}

gdx::ObjectPtr CastPointer(gdx::ObjectPtr object, std::string_view class_name) {
    if (object == nullptr) {
        return nullptr;
    }
    Value name = Value::Name(class_name);
    const gdx::ObjectType tag = gdx::Host.Objects.Type(*static_cast<const gdx::StringName*>(
        gd::convert::Inside(gd::Type::StringName, name.raw())));
    if (tag == nullptr) {
        return nullptr;
    }
    return gdx::Host.Objects.Cast(object, tag);
}

std::string TakeText(const gd::String::Text& text) {
    return gd::strings::TakeText(text);
}

bool IsClass(const gd::Object& object, const gd::String::Unicode& class_name) {
    if (object.is_null()) {
        return false;
    }
    return object.is_class(class_name);
}

std::string GlobalizePath(std::string_view path) {
    return TakeText(gd::ProjectSettings::singleton().globalize_path(path));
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
    Value held(gd::convert::PutAny(value));
    return gd::convert::TextOf(held.raw());
}

gd::Any AnyOwning(const gd::convert::Raw& raw) {
    if (gd::convert::IsNil(raw)) {
        return {};
    }
    return gd::internal::VariantProxy::Wrap(gd::internal::Variant::Own(raw));
}

} // namespace pkg::nodes
