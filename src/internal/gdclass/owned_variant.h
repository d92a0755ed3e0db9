// The engine variant the library owns, as a nil-typed parameter or result crosses.
#pragma once

#include "internal/base/result.h"
#include "internal/convert/convert.h"
#include "internal/gdextension/interface.h"
#include "internal/gdextension/values.h"

#include <string_view>
#include <utility>

namespace gd::gdclass {

namespace gdx = gd::gdextension;

// An engine variant owned by the library: a nil-typed parameter or result crosses as one.
class OwnedVariant {
public:
    OwnedVariant() noexcept = default;
    explicit OwnedVariant(const gdx::Variant& borrowed); // copies through the engine
    OwnedVariant(const OwnedVariant& other);
    OwnedVariant& operator=(const OwnedVariant& other);
    OwnedVariant(OwnedVariant&& other) noexcept : raw_(std::exchange(other.raw_, {})) {}
    OwnedVariant& operator=(OwnedVariant&& other) noexcept;
    ~OwnedVariant();

    // Takes over a variant the caller owns, without a copy.
    static OwnedVariant Adopt(gdx::Variant made) noexcept {
        OwnedVariant out;
        out.raw_ = made;
        return out;
    }

    const gdx::Variant& raw() const noexcept { return raw_; }
    gdx::VariantType type() const noexcept;
    // Hands the value to the engine: the caller writes it to a slot the engine then owns.
    gdx::Variant release() noexcept { return std::exchange(raw_, {}); }

private:
    gdx::Variant raw_{};
};
} // namespace gd::gdclass

namespace gd::convert {
// Any value: an engine variant of whatever type the engine gives, copied both ways.
template <>
struct Traits<gd::gdclass::OwnedVariant> {
    static constexpr gd::Type type = gd::Type::Nil;
    static constexpr std::string_view name = "gdclass.OwnedVariant";
    static Raw Put(const gd::gdclass::OwnedVariant& value) { return Copy(value.raw()); }
    static Result<gd::gdclass::OwnedVariant> Take(const Raw& raw) {
        return gd::gdclass::OwnedVariant(raw);
    }
};
} // namespace gd::convert
