// The base of the game's registered node classes: the engine node it acts on, and the node
// operations every game node shares.
#pragma once

#include "internal/gdclass/gdclass.h"
#include "pkg/nodes/nodes.h"

#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pkg::nodes {

// The base of a game class over engine node class EngineBase. It holds the node it is paired
// with and nothing else; every operation acts on that node.
template <typename T, typename EngineBase>
class NodeBase : public gd::gdclass::Extension<T, EngineBase> {
public:
    // Pairs the value with an engine node of the caller's choice; without one, the value acts on
    // the engine object class registration paired it with.
    void Attach(const EngineBase& node) noexcept { node_ = node; }
    EngineBase Super() const {
        if (!node_.is_null()) {
            return node_;
        }
        return EngineBase(gd::gdreference::GetObject(this->AsObject()));
    }
    gd::Node AsNode() const { return Super(); }

    // The error path: the game logs what went wrong, then quits with ExitCode::Error.
    void Exit() const { nodes::Exit(Super(), ExitCode::Error); }
    // The player's own quit.
    void Quit() const { nodes::Exit(Super(), ExitCode::Quit); }
    gd::SceneTree Tree() const { return nodes::Tree(Super()); }
    gd::Viewport Viewport() const { return nodes::Viewport(Super()); }
    // Control-based classes have none: they call Node.rpc_config on themselves.
    void RPCConfig(std::string_view method, const rpc::ConfigData& config) const
        requires(!std::is_base_of_v<gd::Control, EngineBase>) {
        nodes::RPCConfig(Super(), method, config);
    }
    template <Argument... Arguments>
    void CallGroup(const groups::GoGroup& group, std::string_view method,
                   const Arguments&... arguments) const {
        nodes::CallGroup(Super(), group, method, arguments...);
    }
    void AddToGroup(const groups::GoGroup& group) const { nodes::AddToGroup(Super(), group); }

private:
    EngineBase node_;
};

template <typename T>
using GoNode3D = NodeBase<T, gd::Node3D>;
template <typename T>
using GoControl = NodeBase<T, gd::Control>;
template <typename T>
using GoStaticBody3D = NodeBase<T, gd::StaticBody3D>;

// The entries of a node's own property list as the registered class hands them to the editor.
std::vector<gd::gdclass::PropertyInfo> PropertyInfos(const std::vector<Property>& properties);
// A library-owned copy of the value, for a property read.
gd::gdclass::OwnedVariant OwnedCopy(const Value& value);
// The text a property write carries; nullopt when the value is not an engine String.
std::optional<std::string> TextOf(const gd::gdclass::OwnedVariant& value);

} // namespace pkg::nodes
