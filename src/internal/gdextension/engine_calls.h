// The few engine look-ups made by hand, straight through the operation table, for the callers that
// have no generated wrapper: singletons, binds, a bool call and instance ids.
#pragma once

#include <cstdint>
#include <string_view>

namespace gd::gdextension::calls {

// Null when the engine is not loaded or lacks the singleton.
void* Singleton(std::string_view name);

// A bind looked up by hand, for callers that have no generated wrapper; null when the engine
// lacks it. The generated wrappers are the way for everything else.
const void* MethodBind(std::string_view className, std::string_view method, std::int64_t hash);
// A method that takes nothing and returns a bool; false when it cannot be called. Buffered calls
// run first.
bool CallBool(const void* method, void* object);

// The instance id of an object and the object with an id, through the engine.
std::uint64_t ObjectID(const void* object);
void* ObjectFromID(std::uint64_t id);

} // namespace gd::gdextension::calls
