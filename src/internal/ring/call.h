// The regular path of an engine method call: calls without a result made on the main thread are
// buffered in the ring; any call whose result (or whose view of engine state) must not overtake
// them flushes the ring first; other threads call at once.
#pragma once

#include "internal/gdextension/shape.h"
#include "internal/ring/ring.h"

#include <cstdint>
#include <cstring>
#include <source_location>
#include <type_traits>

namespace gd::ring {

// A call without a result; record is the packed argument record the shape describes (or null).
// The record is copied when buffered, so the caller may reuse it at once; a buffered call keeps
// `caller` as its position.
void Call(void* object, const void* method, gdextension::Shape shape, const void* record,
          std::source_location caller = std::source_location::current());

// A call with a result of up to 64 bytes, returned by value.
template <typename T>
T CallWithResult(void* object, const void* method, gdextension::Shape shape, const void* record) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 64);
    FlushBeforeCall();
    alignas(16) std::uint8_t buffer[64] = {};
    CallNow(method, object, shape, record, buffer);
    T result;
    std::memcpy(&result, buffer, sizeof(T));
    return result;
}

// The jump-only path of a few tiny Object methods: a call without a result runs at once when the
// ring is empty, and otherwise keeps its place behind the buffered calls.
void CallJumpOnly(void* object, const void* method, gdextension::Shape shape, const void* record,
                  std::source_location caller = std::source_location::current());

// To be called before a call through variants, which goes to the engine at once: on the main
// thread the calls buffered before it run first.
inline void BeforeVariantCall() {
    FlushBeforeCall();
}

} // namespace gd::ring
