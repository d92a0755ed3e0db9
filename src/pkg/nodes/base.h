// The base of the game's registered node classes: the engine node it acts on, and the node
// operations every game node shares.
#pragma once

// Complete wherever a node class is described: the engine's node virtuals take input events, and
// the registrar tells their argument types apart only for complete wrapper types.
#include "classdb/InputEvent/InputEvent.h"
#include "internal/gdclass/gdclass.h"
#include "pkg/nodes/nodes.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pkg::nodes {

// A game class over engine class EngineBase that acts on the engine object it is paired with;
// the classes that extend their engine class directly, without the node operations.
template <typename T, typename EngineBase>
class Paired : public gd::gdclass::Extension<T, EngineBase> {
public:
    // Pairs the value with an engine node of the caller's choice; without one, the value acts on
    // the engine object class registration paired it with.
    void Attach(const EngineBase& node) noexcept { node_ = node; }
    EngineBase Super() const {
        if (!node_.is_null()) {
            return node_;
        }
        // A reference of its own, checked by the object's id at each use, not a copy of the
        // value's pinned one: the engine owns the node, so claiming nothing is what is wanted.
        return gd::TrustForThisFrame(gd::gdclass::Extension<T, EngineBase>::Super());
    }
    gd::Node AsNode() const requires std::is_base_of_v<gd::Node, EngineBase> { return Super(); }

private:
    EngineBase node_;
};

// Lets whoever keeps a game value's address learn of its end without asking the engine. A value
// the engine made (a scene's node) is destroyed when the engine frees its object, and its token
// with it; a value library code made ends with its owner instead.
class Watched {
public:
    std::weak_ptr<const bool> Liveness() const noexcept { return token_; }

private:
    std::shared_ptr<const bool> token_ = std::make_shared<const bool>(true);
};

// The base of a game class over engine node class EngineBase: the node operations every game
// node shares, all acting on the paired node. It holds nothing else.
template <typename T, typename EngineBase>
class NodeBase : public Paired<T, EngineBase> {
public:
    using Paired<T, EngineBase>::Super;

    // Not const: class registration calls engine methods through plain member pointers.
    // The error path: the game logs what went wrong, then quits with ExitCode::Error.
    void Exit() { nodes::Exit(Super(), ExitCode::Error); }
    // The player's own quit.
    void Quit() { nodes::Exit(Super(), ExitCode::Quit); }
    gd::SceneTree Tree() { return nodes::Tree(Super()); }
    gd::Viewport Viewport() { return nodes::Viewport(Super()); }
    // Control-based classes have none: they call Node.rpc_config on themselves.
    void
    RPCConfig(std::string_view method,
              const rpc::ConfigData& config) requires(!std::is_base_of_v<gd::Control, EngineBase>) {
        nodes::RPCConfig(Super(), method, config);
    }
    template <Argument... Arguments>
    void CallGroup(const groups::GoGroup& group, std::string_view method,
                   const Arguments&... arguments) {
        nodes::CallGroup(Super(), group, method, arguments...);
    }
    void AddToGroup(const groups::GoGroup& group) { nodes::AddToGroup(Super(), group); }

    // The engine methods "call_group" and "rpc_config", whose callers hand the trailing values as
    // one Array and the configuration as a Dictionary.
    void CallGroupArray(const groups::GoGroup& group, const std::string& method,
                        const gd::Array::Contains<gd::Any>& arguments) {
        nodes::CallGroupArray(Super(), group, method, arguments);
    }
    void RPCConfigDictionary(const std::string& method,
                             const gd::Dictionary::Map<gd::Any, gd::Any>& config) {
        static_assert(!std::is_base_of_v<gd::Control, EngineBase>, "controls have no rpc_config");
        nodes::RPCConfigDictionary(Super(), method, config);
    }

    // The description of a class built on this base, named `name`: its engine parent, and the
    // node operations as engine methods of the class, beside the class's own.
    static gd::gdclass::Describe<T> DescribeNode(std::string name) {
        gd::gdclass::Describe<T> describe(std::move(name), std::string(EngineBase::class_name));
        describe
            .Method("AddToGroup",
                    static_cast<void (T::*)(const groups::GoGroup&)>(&NodeBase::AddToGroup))
            .Method("CallGroup", static_cast<void (T::*)(const groups::GoGroup&, const std::string&,
                                                         const gd::Array::Contains<gd::Any>&)>(
                                     &NodeBase::CallGroupArray))
            .Method("Exit", static_cast<void (T::*)()>(&NodeBase::Exit))
            .Method("Tree", static_cast<gd::SceneTree (T::*)()>(&NodeBase::Tree))
            .Method("Viewport", static_cast<gd::Viewport (T::*)()>(&NodeBase::Viewport));
        if constexpr (!std::is_base_of_v<gd::Control, EngineBase>) {
            describe.Method("RPCConfig",
                            static_cast<void (T::*)(const std::string&,
                                                    const gd::Dictionary::Map<gd::Any, gd::Any>&)>(
                                &NodeBase::RPCConfigDictionary));
        }
        return describe;
    }
};

// An operation the engine calls as the virtual whose name converts to `operation` (Ready: on the
// ready notification, once the declared children are bound), and that callers reach by name as an
// engine method too, as every exported operation is.
template <typename T, typename F>
gd::gdclass::Describe<T>& VirtualMethod(gd::gdclass::Describe<T>& describe, std::string operation,
                                        F method) {
    describe.Virtual(operation, method);
    return describe.Method(std::move(operation), method);
}

template <typename T>
using GoNode3D = NodeBase<T, gd::Node3D>;
template <typename T>
using GoControl = NodeBase<T, gd::Control>;
template <typename T>
using GoStaticBody3D = NodeBase<T, gd::StaticBody3D>;

// The entries of a node's own property list as the registered class hands them to the editor.
std::vector<gd::gdclass::PropertyInfo> PropertyInfos(const std::vector<Property>& properties);
// The same entries as the engine's own property lists give them, for the engine method
// "get_property_list": one Dictionary per entry with "name", "class_name", "type", "hint",
// "hint_string" and "usage".
using PropertyDictionaries = gd::Array::Contains<gd::Dictionary::Map<gd::Any, gd::Any>>;
PropertyDictionaries ToDictionaries(const std::vector<gd::gdclass::PropertyInfo>& properties);
// A library-owned copy of the value, for a property read.
gd::gdclass::OwnedVariant OwnedCopy(const Value& value);
// The text a property write carries; nullopt when the value is not an engine String.
std::optional<std::string> TextOf(const gd::gdclass::OwnedVariant& value);

} // namespace pkg::nodes
