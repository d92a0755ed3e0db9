// The run-time table of the library types that hold each engine variant type most conveniently.
#include "internal/convert/convenient.h"

#include "internal/convert/containers.h"
#include "internal/convert/convert.h"
#include "variant/Callable/engine.h"

#include <array>
#include <cstddef>
#include <typeinfo>
#include <utility>

namespace gd::convert {

namespace {

inline constexpr std::size_t kEngineTypes = 39;

template <std::size_t Number>
LibraryType RowOf() {
    using Convenient = ConvenientTypeOf<static_cast<gd::Type>(Number)>;
    return {std::type_index(typeid(Convenient)), Traits<Convenient>::name,
            Traits<Convenient>::type};
}

// Made from the compile-time table, so the two cannot disagree.
template <std::size_t... Numbers>
std::array<LibraryType, kEngineTypes> MakeTable(std::index_sequence<Numbers...>) {
    return {RowOf<Numbers>()...};
}

} // namespace

std::optional<LibraryType> ConvenientLibraryTypeOf(std::int64_t number) noexcept {
    static const std::array<LibraryType, kEngineTypes> table =
        MakeTable(std::make_index_sequence<kEngineTypes>());
    if (number < 0 || number >= static_cast<std::int64_t>(kEngineTypes)) {
        return std::nullopt;
    }
    return table[static_cast<std::size_t>(number)];
}

} // namespace gd::convert
