// The singleton classes' values: one made per registration, registered with the engine under the
// class name without "GoSingleton", a node placed under the scene root; ended at unload.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

namespace gd::gdclass {
class Instance;
} // namespace gd::gdclass

namespace gd::gdclass::detail {

inline constexpr std::string_view singleton_prefix = "GoSingleton";

// Takes the value made for a registered singleton class: its engine object is made on first
// use, registered as the engine singleton `engine_name` and, for a node, added under the scene
// root at the next drain of deferred calls.
void MakeSingleton(const std::type_info& type, std::string engine_name,
                   std::unique_ptr<Instance> value, bool node);

// Takes every singleton out of the engine's table and lets go of its value, before the classes
// go: a node the scene tree holds stays the tree's, any other object is freed.
void EndSingletons();

// The singleton value of the class type, or null when none is registered.
Instance* SingletonValue(const std::type_info& type);
Instance* SingletonValue(std::type_index type);

} // namespace gd::gdclass::detail
