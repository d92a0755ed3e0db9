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
#include "internal/classvalues.h"
#include "internal/convert/containers.h"
#include "internal/gdreference/gdreference.h"
#include "internal/variant_proxy.h"
#include "pkg/groups/groups.h"
#include "pkg/rpc/rpc.h"
#include "variant/owned.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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
// SceneTree.call_group through the node's tree, the arguments already engine variants (borrowed).
// No arguments means none at all, not one empty list.
void CallGroupVariants(const gd::Node& node, const groups::GoGroup& group, std::string_view method,
                       std::span<const gd::convert::Raw> arguments);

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
|| gd::convert::Convertible<T>;

// A library value as the dynamic value a wrapper takes, converted by its type's own rule (ids,
// typed enums and records included): an engine-backed value over the variant made for it, which
// the value tables release with the frame.
template <gd::convert::Convertible T>
gd::Any AnyOf(const T& value) {
    if constexpr (std::is_same_v<T, gd::Any>) {
        return value;
    } else {
        const gd::internal::Variant made = gd::convert::NewVariant(value);
        if (made.sentinal == 0 && made.revision == 0) {
            return gd::Any{}; // Nil needs no engine variant
        }
        return gd::internal::VariantProxy::Wrap(made);
    }
}
// A dynamic value an engine call returned, read as T by T's own rule from the engine variant
// of what it holds (an object as the class reference T after the engine's class test).
template <gd::convert::Convertible T>
gd::Result<T> ReadAs(const gd::Any& value) {
    const gd::OwnedVariant held = gd::convert::PutAny(value);
    return gd::convert::Traits<T>::Take(held.raw());
}
// A variant as an engine-backed dynamic value the value tables now keep.
gd::Any AnyOwning(gd::OwnedVariant owned);

// The engine variant of one argument.
template <Argument T>
gd::OwnedVariant ArgumentValue(const T& value) {
    if constexpr (requires {
                      { gd::OwnedOf(value) } -> std::same_as<gd::OwnedVariant>;
                  }) {
        return gd::OwnedOf(value);
    } else {
        return gd::convert::Traits<T>::Put(value);
    }
}

// Each argument crosses as an engine variant, in order.
template <Argument... Arguments>
void CallGroup(const gd::Node& node, const groups::GoGroup& group, std::string_view method,
               const Arguments&... arguments) {
    std::array<gd::OwnedVariant, sizeof...(Arguments)> values{ArgumentValue(arguments)...};
    std::array<gd::convert::Raw, sizeof...(Arguments)> raws{};
    for (std::size_t index = 0; index < values.size(); ++index) {
        raws[index] = values[index].raw();
    }
    CallGroupVariants(node, group, method, raws);
}

// Calls an engine method of `self` through variants: the way into methods that take any number
// of trailing values. A call the engine rejects gives Nil.
gd::OwnedVariant CallThroughVariants(const gd::internal::MethodEntry& entry,
                                     const gd::internal::EngineObject& self,
                                     std::span<const gd::convert::Raw> arguments);

// The entry of `method` in a wrapper family's method table; aborts naming it when absent.
template <std::size_t Size>
const gd::internal::MethodEntry& EntryOf(const std::array<gd::internal::MethodEntry, Size>& table,
                                         std::string_view method) {
    for (const gd::internal::MethodEntry& entry : table) {
        if (entry.name == method) {
            return entry;
        }
    }
    gd::Fail("no engine method " + std::string(method) + " in the wrapper table");
}

// Whether the object is of the named class or one derived from it, by the engine's answer; for
// game classes, which may not be registered, where the class test would need the class's tag.
bool IsClass(const gd::Object& object, const gd::String::Unicode& class_name);

// A property a node shows in the inspector beyond its registered members, as the engine's
// property list describes one.
struct Property {
    std::string name;
    std::uint32_t type = 0; // the engine's variant type
    std::uint32_t hint = 0;
    std::string hint_string;
    std::uint32_t usage = 6; // storage and editor
};

// The engine's class test behind Cast: the object itself, or null.
gd::gdextension::ObjectPtr CastPointer(gd::gdextension::ObjectPtr object,
                                       std::string_view class_name);

// The object as an engine W when it is one (the engine's class test, so subclasses and game
// classes deriving from W count); the null W otherwise.
template <gd::internal::EngineClass W>
W Cast(const gd::internal::EngineObject& object) {
    if (object.is_null()) {
        return W{};
    }
    if (CastPointer(object.engine_pointer(), W::class_name) == nullptr) {
        return W{};
    }
    // The same four words, so an owned reference stays owned.
    return W(object.AsObject());
}

// The absolute file-system path of a "res://" or "user://" path (ProjectSettings.globalize_path).
std::string GlobalizePath(std::string_view path);
// Whether the engine runs as the editor.
bool InEditor();
// The child at a relative path ("Timer", "%Unique", "a/b"), or the null node.
gd::Node ChildAt(const gd::Node& node, const gd::Path::ToNode& path);
// The engine's text form of a dynamic value an engine call returned; empty for Nil.
std::string VariantText(const gd::Any& value);

// UTF-8 of a name or string an engine call returned; the engine value is destroyed at once.
std::string TakeText(const gd::String::Text& text);

} // namespace pkg::nodes
