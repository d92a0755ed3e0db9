// Object signals in the stand-in engine: connections with flags, emission, connection lists and
// user signals, shared by the Object methods and the Signal builtin type.
#pragma once

#include "core/objects.h"
#include "core/values.h"

#include <cstdint>
#include <string_view>

namespace fakeengine {

namespace connect_flag {
inline constexpr std::uint32_t deferred = 1;
inline constexpr std::uint32_t one_shot = 4;
inline constexpr std::uint32_t reference_counted = 8;
} // namespace connect_flag

// 0, or 31 (invalid parameter) for a callable already connected to that signal.
std::int64_t signal_connect(Object& object, NameEntry* signal, const Variant& callable,
                            std::uint32_t flags, std::string_view function);
// Removes the connection of `callable`; a missing one is reported as the engine does.
void signal_disconnect(Object& object, NameEntry* signal, const Variant& callable,
                       std::string_view function);
bool signal_is_connected(const Object& object, NameEntry* signal, const Variant& callable);
// Calls the connected callables in connection order: deferred ones are queued for the end of
// the frame, one-shot ones are disconnected before any is called.
void signal_emit(Object& object, NameEntry* signal, const Variant* const* arguments,
                 std::int64_t count, std::string_view function);
// A new Array of one Dictionary per connection: "signal", "callable", "flags".
void signal_connection_list(const Object& object, NameEntry* signal, Variant& result,
                            std::string_view function);

} // namespace fakeengine
