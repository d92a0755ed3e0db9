#include "variant/kept_any.h"

#include "internal/convert/engine.h"
#include "internal/variant.h"
#include "internal/variant_proxy.h"

#include <bit>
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
    HandleOf(handle_).Free();
    const internal::Variant handle = internal::Variant::Own(std::move(raw));
    handle_ = std::bit_cast<Words>(handle);
    pointers::Pin(static_cast<const Handle&>(handle));
    value_ = internal::VariantProxy::Wrap(handle);
}

void KeptAny::Overwrite(const gdextension::Variant& raw) {
    if (value_.IsNil()) {
        // Bytes that own no engine memory: the kept handle may hold them as they are.
        Replace(convert::Owned::Adopt(raw));
        return;
    }
    pointers::Set(static_cast<const Handle&>(HandleOf(handle_)),
                  {raw.raw[0], raw.raw[1], raw.raw[2]});
}

} // namespace gd
