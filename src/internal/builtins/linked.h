// The builtin methods the binding calls on engine values outside the generated wrappers, each
// asked of the engine at its first use in an engine start and read without a lock from then on.
#pragma once

#include "internal/gdextension/types.h"
#include "variant/type.h"

#include <cstdint>
#include <string_view>

namespace gd::builtins {

enum class Method : std::uint8_t {
    Size,
    Resize,
    Keys,
    GetArgumentCount,
    Length,
    Substr,
    CasecmpTo,
    GetMethod,
    GetBoundArguments,
    CallDeferred,
    Duplicate,
    Sort,
    IsReadOnly,
    MakeReadOnly,
    Has,
    Erase,
    Clear,
    Hash,
    Count,
};

// The engine's name of the method.
std::string_view NameOf(Method method) noexcept;

// The engine's `method` of the builtin type `type`, under the hash the API description gives it
// (so a real engine's dump fixes both). Aborts, naming the type and method, when the engine has
// no such method.
gdextension::PtrBuiltInMethod Linked(gd::Type type, Method method);

} // namespace gd::builtins
