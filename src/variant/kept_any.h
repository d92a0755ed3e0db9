// A dynamic value held as one engine variant the library keeps and rewrites in place: for a value
// handed to the engine every frame, so that the call converts and allocates nothing.
#pragma once

#include "variant/any.h"

#include <array>
#include <cstdint>

namespace gd::gdextension {
struct Variant;
} // namespace gd::gdextension

namespace gd::convert {
class Owned;
} // namespace gd::convert

namespace gd {

// Made from a variant the caller owned, which it takes over; Replace swaps in another, Overwrite
// rewrites the bytes of one of the same type that owns no engine memory; Value is the
// engine-backed dynamic value, valid while this one lives. The variant is pinned: the sweep never
// releases it, this value's end does.
class KeptAny {
public:
    KeptAny() noexcept = default;
    // Takes over `raw` (a gd::OwnedVariant, variant/owned.h).
    explicit KeptAny(convert::Owned raw);
    KeptAny(const KeptAny&) = delete;
    KeptAny& operator=(const KeptAny&) = delete;
    ~KeptAny();

    // Replaces the held variant by `raw`, taken over; the previous one is destroyed.
    void Replace(convert::Owned raw);
    // Rewrites the held variant's bytes with `raw` of the same type: only for values that own no
    // engine memory (flags, numbers, vectors), so nothing is destroyed and nothing made. With no
    // variant held yet, it takes `raw` over as Replace does.
    void Overwrite(const gdextension::Variant& raw);

    const gd::Any& Value() const noexcept { return value_; }
    bool Empty() const noexcept { return value_.IsNil(); }

private:
    // The library's handle of the held variant (slot, revision and its bytes as last written),
    // kept as words so that this header needs none of the handle tables.
    std::array<std::uint64_t, 5> handle_{};
    gd::Any value_;
};

} // namespace gd
