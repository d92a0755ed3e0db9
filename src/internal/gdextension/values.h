// The engine's own values as they cross the boundary by value, and the library's opaque ids.
#pragma once

#include "internal/gdextension/types.h"

#include <cstdint>

namespace gd::gdextension {

// Plain copies of the engine's representations: copying one never touches the engine's reference
// counts, so whoever holds the original still owns it.
struct String {
    std::uint64_t raw = 0;
};
struct StringName {
    std::uint64_t raw = 0;
};
struct NodePath {
    std::uint64_t raw = 0;
};
struct Array {
    std::uint64_t raw = 0;
};
struct Dictionary {
    std::uint64_t raw = 0;
};
struct Callable {
    std::uint64_t raw[2] = {0, 0};
};
struct PackedArray {
    std::uint64_t raw[2] = {0, 0};
};
struct Variant {
    std::uint64_t raw[3] = {0, 0, 0};
};
struct Iterator {
    std::uint64_t raw[3] = {0, 0, 0};
};

static_assert(sizeof(String) == 8 && sizeof(StringName) == 8 && sizeof(NodePath) == 8 &&
              sizeof(Array) == 8 && sizeof(Dictionary) == 8);
static_assert(sizeof(Callable) == 16 && sizeof(PackedArray) == 16);
static_assert(sizeof(Variant) == 24 && sizeof(Iterator) == 24);

// Pointer-sized ids the library handed to the engine earlier and gets back in callbacks.
using ExtensionInstanceID = std::uintptr_t;
using ExtensionClassID = std::uintptr_t;
using ExtensionBindingID = std::uintptr_t;
using FunctionID = std::uintptr_t;
using TaskID = std::uintptr_t;

using Object = void*;
using ObjectType = void*;
using MethodForClass = const void*;
using MethodForBuiltinType = PtrBuiltInMethod;
using ScriptInstance = void*;
using RefCounted = void*;

struct Vector2 {
    float x, y;
};
struct Vector3 {
    float x, y, z;
};
struct Vector4 {
    float x, y, z, w;
};
struct Color {
    float r, g, b, a;
};

} // namespace gd::gdextension
