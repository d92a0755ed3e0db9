// The few engine look-ups start-up makes itself, through the operation table and the wrappers.
#pragma once

#include <cstdint>
#include <string_view>

namespace gd::startup::engine {

// Null when the engine is not loaded or lacks the singleton.
void* Singleton(std::string_view name);

// A bind looked up by hand, for callers that have no generated wrapper; null when the engine
// lacks it. The generated wrappers are the way for everything else.
const void* MethodBind(std::string_view className, std::string_view method, std::int64_t hash);
// A method that takes nothing and returns a bool; false when it cannot be called. Buffered calls
// run first.
bool CallBool(const void* method, void* object);

// Whether the engine runs as the editor (Engine.is_editor_hint); false until Engine's methods
// are linked.
bool IsEditorHint();

// The instance id of an object and the object with an id, through the engine.
std::uint64_t ObjectID(const void* object);
void* ObjectFromID(std::uint64_t id);

// The library's one free path (internal::Free): a reference-counted object loses one reference
// and goes with its last; any other object is destroyed. Null does nothing.
void FreeObject(void* object);

} // namespace gd::startup::engine
