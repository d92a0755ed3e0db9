// The owned engine variant a nil-typed parameter or result crosses as.
#include "internal/gdclass/owned_variant.h"

#include "internal/gdextension/host.h"

#include <utility>

namespace gd::gdclass {

using gdx::Host;

OwnedVariant::OwnedVariant(const gdx::Variant& borrowed) {
    Host.Variants.Copy(borrowed, &raw_);
}
OwnedVariant::OwnedVariant(const OwnedVariant& other) {
    Host.Variants.Copy(other.raw_, &raw_);
}
OwnedVariant& OwnedVariant::operator=(const OwnedVariant& other) {
    // Self-assignment returns early. Otherwise the copy is made first and then moved in, so the
    // old value is freed only once its replacement exists.
    if (this != &other) {
        OwnedVariant copy(other);
        *this = std::move(copy);
    }
    return *this;
}
OwnedVariant& OwnedVariant::operator=(OwnedVariant&& other) noexcept {
    if (this != &other) {
        this->~OwnedVariant();
        raw_ = std::exchange(other.raw_, {});
    }
    return *this;
}
OwnedVariant::~OwnedVariant() {
    // The first word is the type and zero is nil, which is not freed. Default, moved-from and
    // released variants are all zeroed, so their destructor skips the engine.
    if (raw_.raw[0] != 0) {
        Host.Variants.Unsafe.Free(raw_);
    }
    raw_ = {};
}
gdx::VariantType OwnedVariant::type() const noexcept {
    return static_cast<gdx::VariantType>(raw_.raw[0]);
}
} // namespace gd::gdclass
