// Engine String and StringName handles for text handed to engine calls, with constant text
// interned: a literal becomes an engine value once and is handed out again until the scene-level
// exit; run-time text always becomes a fresh value.
#pragma once

#include "internal/gdextension/values.h"
#include "internal/pointers/pointers.h"
#include "variant/Path/Path.h"
#include "variant/String/String.h"

#include <cstddef>
#include <string_view>

namespace gd::strings {

struct StringTag;
struct StringNameTag;
struct NodePathTag;
using StringHandle = pointers::Handle<StringTag, 1>;
using StringNameHandle = pointers::Handle<StringNameTag, 1>;
using NodePathHandle = pointers::Handle<NodePathTag, 1>;

// The engine String for a text value. A value over an engine String crosses as it is. Constant text
// on the main thread gives the cached value in an untracked handle (sentinel and revision 0);
// anything else a new tracked String that the sweep releases unless it is used or pinned.
StringHandle InternalString(const gd::String::Unicode& text);
// The same for StringName and NodePath: a value over an engine value of that kind crosses as
// it is, constant text is interned, other text becomes a fresh tracked value.
StringNameHandle InternalStringName(const gd::String::Name& text);
NodePathHandle InternalNodePath(const gd::Path::ToNode& path);

// New tracked engine values decoded from UTF-8 text, never interned.
StringHandle NewString(std::string_view text);
StringNameHandle NewStringName(std::string_view text);

// New tracked handles owning an engine value the engine handed over (a builtin method's result);
// the sweep releases it unless used, pinned or freed.
StringHandle OwnString(gdextension::String raw);
StringNameHandle OwnStringName(gdextension::StringName raw);

// Ends the handle and destroys its engine value when the handle was live and tracked. An
// untracked handle (an interned value), a released or an already freed one is left alone.
void Free(const StringHandle& handle) noexcept;
void Free(const StringNameHandle& handle) noexcept;
void Free(const NodePathHandle& handle) noexcept;

// Entries in the two caches (tests and diagnostics).
std::size_t CachedStrings() noexcept;
std::size_t CachedStringNames() noexcept;
std::size_t CachedNodePaths() noexcept;

} // namespace gd::strings
