// The builtin methods the binding calls on its own engine value handles: the length, slices and
// order of engine text, a Callable's method, bound arguments and deferred call, the copy of a
// byte array and the sort of a Dictionary.
//
// Each reads its receiver's and arguments' raw values through their handles (a released one
// aborts with the invalid-reference message before the engine is called), lays them out in the
// caller's frame and calls the engine's method directly; buffered engine calls of the main thread
// reach the engine first. Results that are engine values come back in new tracked handles, owned
// by the caller and released by the sweep unless used, pinned or freed.
#pragma once

#include "internal/strings/strings.h"
#include "internal/variant.h"
#include "variant/Array/engine_handles.h"

#include <cstdint>
#include <span>

namespace gd::builtins {

using PackedBytes = gd::Array::EngineHandle<gd::Type::PackedByteArray>;

// Text: positions and lengths count the engine's 32-bit characters.
std::int64_t Length(const strings::StringHandle& text);
std::int64_t Length(const strings::StringNameHandle& text);
// The `length` characters from `from` as a new String, -1 taking the rest, as the engine cuts
// them: a start outside the text or any other length below one gives the empty String, and a
// length past the end stops there.
strings::StringHandle Substr(const strings::StringHandle& text, std::int64_t from,
                             std::int64_t length = -1);
strings::StringHandle Substr(const strings::StringNameHandle& text, std::int64_t from,
                             std::int64_t length = -1);
// -1, 0 or 1 as `text` comes before, equals or comes after `other`, character by character by
// code point and a prefix first: the engine's case-sensitive order.
std::int64_t CasecmpTo(const strings::StringHandle& text, const strings::StringHandle& other);
std::int64_t CasecmpTo(const strings::StringNameHandle& text, const strings::StringHandle& other);

// Callables, held in variant handles (a variant of another type aborts with the variant
// conversion message).
// The name of the method the Callable calls; empty for a custom Callable.
strings::StringNameHandle GetMethod(const internal::Variant& callable);
// The arguments bound to the Callable, in the order a call passes them after its own.
gd::Array::EngineArray GetBoundArguments(const internal::Variant& callable);
// Calls the Callable with `arguments` at the engine's next idle time; at most 14 arguments (a
// builtin call has room for no more), more abort before the engine is called.
void CallDeferred(const internal::Variant& callable, std::span<const internal::Variant> arguments);

// A new PackedByteArray with the same bytes, changed independently of `bytes` from then on.
PackedBytes Duplicate(const PackedBytes& bytes);

// Puts the Dictionary's pairs in the order of their keys by the engine's "less than": keys of
// different types by their type numbers (String and StringName keys together, as text), numbers,
// texts and vectors by value. A read-only Dictionary aborts with "dictionary is read-only" and is
// left as it was.
void Sort(const gd::Array::EngineDictionary& dictionary);

} // namespace gd::builtins
