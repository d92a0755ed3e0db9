// The revert value a class declares for a property, read from its text.
#include "internal/gdclass/revert.h"

#include "internal/convert/engine.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace gd::gdclass {

// Turns a property's declared revert text into an engine value, choosing the parser by the
// property's variant type. Empty text short-circuits to the property's own zero value before any
// parsing, so it works even for types with no text form. Text that does not fit the type gives
// nullopt.
std::optional<convert::Owned> ParseRevert(std::string_view text,
                                          const PropertyDescription& property) {
    if (text.empty()) {
        return property.zero();
    }
    // from_chars stops at the first character it cannot use, so the end check is what refuses
    // "12px". Leading spaces, a leading "+" and out-of-range numbers fail too.
    const auto whole = [&](auto& out) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
        return error == std::errc{} && end == text.data() + text.size();
    };
    const auto type = static_cast<gd::Type>(property.type.type);
    switch (property.type.type) {
    case gdx::variant_type::boolean:
        if (text == "true" || text == "false") {
            return convert::FromNative(type, text == "true");
        }
        return std::nullopt;
    case gdx::variant_type::integer: {
        std::int64_t out = 0;
        return whole(out) ? std::optional(convert::FromNative(type, out)) : std::nullopt;
    }
    // Read as unsigned over the full 64 bits, so "-1" is refused here though the integer case
    // takes it.
    case gdx::variant_type::rid: {
        std::uint64_t out = 0;
        return whole(out) ? std::optional(convert::FromNative(type, out)) : std::nullopt;
    }
    case gdx::variant_type::floating: {
        double out = 0;
        return whole(out) ? std::optional(convert::FromNative(type, out)) : std::nullopt;
    }
    case gdx::variant_type::string:
        if (text.find_first_of(" \t\n") != std::string_view::npos) {
            return std::nullopt;
        }
        return convert::FromText(type, text);
    default:
        // Values of other types have no text form; only the zero value reads.
        return std::nullopt;
    }
}

} // namespace gd::gdclass
