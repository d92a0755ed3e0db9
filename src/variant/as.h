// As: reading a dynamic value as a type fixed at compile time, the containers' element conversion.
#pragma once

#include "variant/any.h"

namespace gd {

namespace detail {
template <typename T>
concept TextType = requires(std::string_view text) {
    { AnyTraits<T>::FromText(text) } -> std::same_as<T>;
};

inline bool HoldsText(const Any& variant) {
    const gd::Type type = variant.Type();
    return type == gd::Type::String || type == gd::Type::StringName || type == gd::Type::NodePath;
}
} // namespace detail

// The held value when it is exactly a T; otherwise a T filled by T's category (booleans, integers
// cut to their width, floats rounded, complex numbers, text) through the accessors, which abort on
// a value they cannot give. Other types come back as their zero value, except that text types
// convert from any held text.
template <typename T>
T As(const Any& variant) {
    if constexpr (std::is_same_v<T, Any>) {
        return variant;
    } else {
        if (variant.Form() != AnyForm::Engine) {
            if (std::optional<T> exact = variant.TryGet<T>()) {
                return std::move(*exact);
            }
        } else if (std::optional<T> exact = variant.Interface().TryGet<T>()) {
            return std::move(*exact);
        }
        if constexpr (std::is_same_v<T, bool>) {
            return variant.Bool();
        } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
            return static_cast<T>(variant.Int());
        } else if constexpr (std::is_integral_v<T>) {
            return static_cast<T>(variant.Uint());
        } else if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(variant.Float64());
        } else if constexpr (detail::kIsComplex<T>) {
            const std::complex<double> value = variant.Complex128();
            using F = typename T::value_type;
            return T(static_cast<F>(value.real()), static_cast<F>(value.imag()));
        } else if constexpr (std::is_same_v<T, std::string>) {
            return variant.String();
        } else if constexpr (std::is_same_v<T, gd::RID::Any>) {
            return gd::RID::Any{variant.Uint()};
        } else if constexpr (detail::TextType<T>) {
            if (detail::HoldsText(variant)) {
                return AnyTraits<T>::FromText(variant.String());
            }
            return T{};
        } else {
            return T{};
        }
    }
}

} // namespace gd
