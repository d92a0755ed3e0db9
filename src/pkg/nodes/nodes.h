// What the node bases of the game classes do, over any engine node: quitting, the scene tree and
// viewport, RPC configuration, the group calls through which game nodes message each other; and
// the small engine helpers the game's nodes share.
#pragma once

#include "classdb/Control/Control.h"
#include "classdb/Engine/Engine.h"
#include "classdb/Node/Node.h"
#include "classdb/Node3D/Node3D.h"
#include "classdb/ProjectSettings/ProjectSettings.h"
#include "classdb/SceneTree/SceneTree.h"
#include "classdb/StaticBody3D/StaticBody3D.h"
#include "classdb/Viewport/Viewport.h"
#include "pkg/groups/groups.h"
#include "pkg/rpc/rpc.h"
#include "variant/Object/values.h"
#include "variant/owned.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace pkg::nodes {

// Exit codes of the game: the player's own quit ends with 0, a quit forced by an error with 1,
// so scripts and launchers can tell a crash-like exit from a normal one.
enum class ExitCode : std::int32_t { Quit = 0, Error = 1 };

// Asks the node's scene tree to quit at the end of the frame; the caller goes on running.
// Aborts with the invalid-reference message when the node is not inside a tree.
void Exit(const gd::Node& node, ExitCode code = ExitCode::Error);
gd::SceneTree Tree(const gd::Node& node);
gd::Viewport Viewport(const gd::Node& node);
// Node.rpc_config with the method as a name and the configuration as an engine Dictionary.
void RPCConfig(const gd::Node& node, const gd::String::Name& method, const rpc::ConfigData& config);
// The node joins the group for this run only: the membership is not saved with the scene.
void AddToGroup(const gd::Node& node, const groups::GoGroup& group);
// SceneTree.call_group through the node's tree, the arguments already engine variants.
// No arguments means none at all, not one empty list.
void CallGroupVariants(const gd::Node& node, const groups::GoGroup& group, std::string_view method,
                       std::vector<gd::OwnedVariant> arguments);

// The engine methods' forms of the two: the trailing values as one Array, each element crossing
// as it is; the configuration as any engine Dictionary, handed over unchanged.
void CallGroupArray(const gd::Node& node, const groups::GoGroup& group, std::string_view method,
                    const gd::Array::Contains<gd::Any>& arguments);
void RPCConfigDictionary(const gd::Node& node, const gd::String::Name& method,
                         const gd::Dictionary::Map<gd::Any, gd::Any>& config);

// A value that crosses as one engine variant: numbers, booleans and text directly, and every
// other value the conversions know (records as Dictionaries, lists as Arrays, engine objects,
// math values, packed lists).
template <typename T>
concept Argument = requires(const T& value) {
    { gd::OwnedOf(value) } -> std::same_as<gd::OwnedVariant>;
}
|| gd::Convertible<T>;

// A dynamic value an engine call returned, read as T by T's own rule from the engine variant
// of what it holds (an object as the class reference T after the engine's class test).
template <gd::Convertible T>
gd::Result<T> ReadAs(const gd::Any& value) {
    return gd::ReadOwned<T>(gd::OwnedValue(value));
}

// The engine variant of one argument.
template <Argument T>
gd::OwnedVariant ArgumentValue(const T& value) {
    if constexpr (requires {
                      { gd::OwnedOf(value) } -> std::same_as<gd::OwnedVariant>;
                  }) {
        return gd::OwnedOf(value);
    } else {
        return gd::OwnedValue(value);
    }
}

// Each argument crosses as an engine variant, in order.
template <Argument... Arguments>
void CallGroup(const gd::Node& node, const groups::GoGroup& group, std::string_view method,
               const Arguments&... arguments) {
    std::vector<gd::OwnedVariant> values;
    values.reserve(sizeof...(Arguments));
    (values.push_back(ArgumentValue(arguments)), ...);
    CallGroupVariants(node, group, method, std::move(values));
}

// A property a node shows in the inspector beyond its registered members, as the engine's
// property list describes one.
struct Property {
    std::string name;
    std::uint32_t type = 0; // the engine's variant type
    std::uint32_t hint = 0;
    std::string hint_string;
    std::uint32_t usage = 6; // storage and editor
};

// The absolute file-system path of a "res://" or "user://" path (ProjectSettings.globalize_path).
std::string GlobalizePath(std::string_view path);
// Whether the engine runs as the editor.
bool InEditor();
// The child at a relative path ("Timer", "%Unique", "a/b"), or the null node.
gd::Node ChildAt(const gd::Node& node, const gd::Path::ToNode& path);
// The engine's text form of a dynamic value an engine call returned; empty for Nil.
std::string VariantText(const gd::Any& value);

} // namespace pkg::nodes
