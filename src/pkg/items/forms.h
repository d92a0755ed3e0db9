// The Dictionary forms of the player's item lists and resources, beside the part records' forms:
// what "get_items", "items_updated", "set_resources" and the rewards of a game-over carry.
#pragma once

#include "pkg/data/forms.h"
#include "pkg/items/items.h"
#include "pkg/resources/resources.h"

namespace pkg::data {

// {"Heads": [...], "Holders": [...], "Bases": [...]}: each list an Array of part Dictionaries,
// a null entry as Nil both ways.
template <>
struct FormOf<items::Items> {
    static constexpr bool defined = true;
    static Form<items::Items> Make();
};

// {"Credits": int, "Green": int}.
template <>
struct FormOf<resources::Resources> {
    static constexpr bool defined = true;
    static Form<resources::Resources> Make();
};

} // namespace pkg::data
