// The few engine calls start-up makes itself, by class, method name and hash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gd::startup::engine {

// Null when the engine is not loaded or lacks the singleton or method.
void* Singleton(std::string_view name);
const void* MethodBind(std::string_view className, std::string_view method, std::int64_t hash);

// A method that takes nothing and returns a bool; false when it cannot be called.
bool CallBool(const void* method, void* object);

// Whether the engine runs as the editor (Engine.is_editor_hint).
bool IsEditorHint();

// The instance id of an object and the object with an id, through the engine.
std::uint64_t ObjectID(const void* object);
void* ObjectFromID(std::uint64_t id);

// Releases one owned object: a reference-counted object loses one reference and is destroyed
// with its last; any other object is destroyed. Buffered calls run first. Null does nothing.
void FreeObject(void* object);

} // namespace gd::startup::engine
