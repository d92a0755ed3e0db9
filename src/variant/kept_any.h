// A dynamic value held as one engine variant the library keeps and rewrites in place: for a value
// handed to the engine every frame, so that the call converts and allocates nothing.
#pragma once

#include "variant/Vector2/Vector2.h"
#include "variant/any.h"
#include "variant/type.h"

#include <array>
#include <cstddef>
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

    // The value written into the kept variant: a first write, or one of another type, makes the
    // variant; a later write of the same type rewrites its bytes in place, so a value sent every
    // frame makes and destroys no variant.
    void Write(gd::Vector2 value);
    void Write(double value);
    void Write(std::int64_t value);

    const gd::Any& Value() const noexcept { return value_; }
    bool Empty() const noexcept { return value_.IsNil(); }

private:
    // The library's handle of the held variant (slot, revision and its bytes as last written),
    // kept as words so that this header needs none of the handle tables.
    std::array<std::uint64_t, 5> handle_{};
    gd::Any value_;
    // For Write: the kept variant's bytes as last written, where its payload starts, and the
    // type it holds (Nil before the first write).
    template <class Payload>
    void WritePlain(gd::Type type, const Payload& payload);
    std::array<std::uint64_t, 3> bytes_{};
    std::size_t offset_ = 0;
    gd::Type written_ = gd::Type::Nil;
};

} // namespace gd
