#include "variant/kept_any.h"

#include "internal/convert/engine.h"
#include "internal/variant.h"
#include "internal/variant_proxy.h"

#include <bit>
#include <cstring>
#include <utility>

namespace gd {

namespace {

using Words = std::array<std::uint64_t, 5>;
using Handle = pointers::Handle<internal::VariantTag, 3>;
static_assert(sizeof(internal::Variant) == sizeof(Words));

internal::Variant HandleOf(const Words& words) noexcept {
    return std::bit_cast<internal::Variant>(words);
}

} // namespace

KeptAny::KeptAny(convert::Owned raw) {
    Replace(std::move(raw));
}

KeptAny::~KeptAny() {
    HandleOf(handle_).Free();
}

void KeptAny::Replace(convert::Owned raw) {
    // Bytes written from outside are not the ones Write keeps: its next write makes anew.
    written_ = gd::Type::Nil;
    HandleOf(handle_).Free();
    const internal::Variant handle = internal::Variant::Own(std::move(raw));
    handle_ = std::bit_cast<Words>(handle);
    pointers::Pin(static_cast<const Handle&>(handle));
    value_ = internal::VariantProxy::Wrap(handle);
}

void KeptAny::Overwrite(const gdextension::Variant& raw) {
    written_ = gd::Type::Nil;
    if (value_.IsNil()) {
        // Bytes that own no engine memory: the kept handle may hold them as they are.
        Replace(convert::Owned::Adopt(raw));
        return;
    }
    pointers::Set(static_cast<const Handle&>(HandleOf(handle_)),
                  {raw.raw[0], raw.raw[1], raw.raw[2]});
}

template <class Payload>
void KeptAny::WritePlain(gd::Type type, const Payload& payload) {
    // Flags, numbers and vectors live inside the variant's own bytes, with no engine memory of
    // their own, so the bytes may be rewritten rather than a variant made again.
    static_assert(sizeof payload <= sizeof(convert::Raw) - sizeof(std::uint64_t));
    static_assert(sizeof(bytes_) == sizeof(convert::Raw));
    if (written_ != type) {
        convert::Owned made = convert::FromNative(type, payload);
        convert::Raw bytes = made.raw();
        const auto* base = reinterpret_cast<const unsigned char*>(&bytes);
        const auto* inside = static_cast<const unsigned char*>(convert::Inside(type, bytes));
        offset_ = static_cast<std::size_t>(inside - base);
        std::memcpy(bytes_.data(), bytes.raw, sizeof bytes.raw);
        Replace(std::move(made));
        written_ = type;
        return;
    }
    // Same type as the held variant: only its payload words change.
    std::memcpy(reinterpret_cast<unsigned char*>(bytes_.data()) + offset_, &payload,
                sizeof payload);
    pointers::Set(static_cast<const Handle&>(HandleOf(handle_)), {bytes_[0], bytes_[1], bytes_[2]});
}

void KeptAny::Write(gd::Vector2 value) {
    WritePlain(gd::Type::Vector2, value);
}

void KeptAny::Write(double value) {
    WritePlain(gd::Type::Float, value);
}

void KeptAny::Write(std::int64_t value) {
    WritePlain(gd::Type::Int, value);
}

} // namespace gd
