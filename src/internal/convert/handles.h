// The library's handles to engine values (texts, containers, packed arrays, signals) in
// conversions: each crosses as the engine value it holds, and is read back as a new handle.
#pragma once

#include "internal/convert/convert.h"
#include "internal/pointers/pointers.h"
#include "internal/strings/strings.h"
#include "variant/Array/engine_handles.h"
#include "variant/Signal/engine.h"

#include <algorithm>
#include <string_view>

namespace gd::convert {

namespace detail {

// The engine type of the value a handle type holds.
template <typename H>
struct HandleKind;
template <>
struct HandleKind<strings::StringHandle> {
    static constexpr gd::Type type = gd::Type::String;
};
template <>
struct HandleKind<strings::StringNameHandle> {
    static constexpr gd::Type type = gd::Type::StringName;
};
template <>
struct HandleKind<strings::NodePathHandle> {
    static constexpr gd::Type type = gd::Type::NodePath;
};
template <gd::Type Kind, std::size_t Words>
struct HandleKind<pointers::Handle<gd::Array::EngineTag<Kind>, Words>> {
    static constexpr gd::Type type = Kind;
};
template <>
struct HandleKind<gd::Signal::Handle> {
    static constexpr gd::Type type = gd::Type::Signal;
};

template <typename H>
concept EngineValueHandle = requires {
    HandleKind<H>::type;
};

// The destroy function of a handle read back: the engine value it holds, by its type.
template <gd::Type Kind, std::size_t Words>
void DestroyHandled(const std::uint64_t* payload) noexcept {
    std::array<std::uint64_t, Words> copy{};
    std::copy(payload, payload + Words, copy.begin());
    DestroyNative(Kind, copy.data());
}

} // namespace detail

// Texts cross as they are, an empty engine text included; a container, packed array or signal
// whose engine words are all zero (a handle that was never made) gives Nil. A stale handle
// aborts with the invalid-reference message, as any read of one does. Read back, a variant of
// the handle's type becomes a new tracked handle over a copy of its value (released by the sweep
// unless pinned); Nil gives the zero handle.
template <detail::EngineValueHandle H>
struct Traits<H> {
    static constexpr gd::Type type = detail::HandleKind<H>::type;
    static inline const std::string_view name = gd::TypeName(type);
    static constexpr bool kText =
        type == gd::Type::String || type == gd::Type::StringName || type == gd::Type::NodePath;

    static Owned Put(const H& handle) {
        const typename H::Raw raw = pointers::Get(handle);
        if (!kText &&
            std::all_of(raw.begin(), raw.end(), [](std::uint64_t word) { return word == 0; })) {
            return Owned{};
        }
        return FromNative(type, raw);
    }
    static Result<H> Take(const Raw& raw) {
        return TakeOfType<H>(raw, type, name, [&]() -> Result<H> {
            const auto native = ToNative<typename H::Raw>(type, raw);
            return pointers::New<H>(native, &detail::DestroyHandled<type, H::kWords>);
        });
    }
};

} // namespace gd::convert
