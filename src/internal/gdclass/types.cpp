// The engine's description of the library's types.
#include "internal/gdclass/types.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gd::gdclass {

namespace detail {

// Reduces a spelled C++ type name to its last component, and lists the variant types of type
// descriptions in their given order.
std::string UnqualifiedName(std::string_view spelled) {
    // The last "::" outside template arguments ends the qualification.
    std::size_t start = 0;
    int depth = 0;
    for (std::size_t i = 0; i < spelled.size(); ++i) {
        const char c = spelled[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            --depth;
        } else if (c == ':' && depth == 0 && i + 1 < spelled.size() && spelled[i + 1] == ':') {
            // For "pkg::tower::Speed" start moves to 5, then 12, leaving "Speed". In
            // "a::Box<b::C>" the inner "::" is at depth 1 and skipped, leaving "Box<b::C>".
            start = i + 2;
            ++i;
        }
    }
    return std::string(spelled.substr(start));
}

} // namespace detail

std::vector<gdx::VariantType> VariantTypes(std::span<const TypeDescription> types) {
    std::vector<gdx::VariantType> out;
    out.reserve(types.size());
    for (const TypeDescription& type : types) {
        out.push_back(type.type);
    }
    return out;
}

} // namespace gd::gdclass
