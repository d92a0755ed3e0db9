// Registration of GoEnv3D and its property hooks over the environment tool.
#include "pkg/tools/env/registered.h"

namespace pkg::tools::env {

// Connects the engine's property hooks to an Environment. The hooks reach it through
// environment(), which makes sure Init has run and attaches the node again before each use.
// GetValue, SetValue and GetPropertyListValue are the engine-callable forms of the same hooks and
// add no logic beyond adapting the results.
gd::gdclass::ClassDescription GoEnv3D::describe() {
    return DescribeNode("GoEnv3D")
        .Tool()
        .Method("Get", &GoEnv3D::GetValue, "get")
        .Method("GetPropertyList", &GoEnv3D::GetPropertyListValue)
        .Method("Init", &GoEnv3D::Init)
        .Method("Set", &GoEnv3D::SetValue, "set")
        .Done();
}

void GoEnv3D::Init() {
    if (initialized_) {
        return;
    }
    // Set before the call, so this node attempts the load once even if it fails, and a nested call
    // returns at once.
    initialized_ = true;
    environment_.Init();
}

Environment& GoEnv3D::environment() {
    Init();
    environment_.Attach(Super());
    return environment_;
}

std::optional<std::vector<gd::gdclass::PropertyInfo>> GoEnv3D::GetPropertyList() {
    return nodes::PropertyInfos(environment().GetPropertyList());
}

std::optional<gd::OwnedVariant> GoEnv3D::Get(std::string_view name) {
    const std::optional<std::string> text = environment().Get(name);
    if (!text) {
        return std::nullopt;
    }
    return gd::OwnedOf(*text);
}

bool GoEnv3D::Set(std::string_view name, const gd::OwnedVariant& value) {
    // A value that gives no text is refused before the environment is reached, so nothing is
    // loaded or stored for it.
    const std::optional<std::string> text = nodes::TextOf(value);
    if (!text) {
        return false;
    }
    return environment().Set(name, *text);
}

gd::OwnedVariant GoEnv3D::GetValue(std::string name) {
    std::optional<gd::OwnedVariant> value = Get(name);
    return value ? std::move(*value) : gd::OwnedVariant();
}

bool GoEnv3D::SetValue(std::string name, gd::OwnedVariant value) {
    return Set(name, value);
}

nodes::PropertyDictionaries GoEnv3D::GetPropertyListValue() {
    return nodes::ToDictionaries(
        GetPropertyList().value_or(std::vector<gd::gdclass::PropertyInfo>{}));
}

} // namespace pkg::tools::env
