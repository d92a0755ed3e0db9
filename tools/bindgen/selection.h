// Build profiles: which engine classes get wrappers, closed over parents and referenced classes.
#pragma once

#include "description.h"
#include "types.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bindgen {

struct ProfileEntry {
    std::string name;
    std::size_t line = 0;
};

// One class name a line; blank lines and text after '#' are ignored.
std::vector<ProfileEntry> ReadProfile(std::string_view text);

// The named classes with every parent and every class their methods, virtuals and signals name,
// repeated until nothing new is added. An unknown name fails with source:line.
std::set<std::string> SelectClasses(const Description& description, const TypeMapper& types,
                                    const std::vector<ProfileEntry>& profile,
                                    std::string_view source);

// Every class of the description.
std::set<std::string> AllClasses(const Description& description);

} // namespace bindgen
