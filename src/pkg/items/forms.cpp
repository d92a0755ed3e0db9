// The member lists of the item lists' and resources' Dictionary forms.

// g++ 12 at -O2 misreads the destruction of a failed list read inside the member readers as a
// free of a stack object (-Wfree-nonheap-object); the readers only move heap-owned vectors.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif

#include "pkg/items/forms.h"

namespace pkg::data {

Form<items::Items> FormOf<items::Items>::Make() {
    return Form<items::Items>()
        .Add("Heads", &items::Items::Heads)
        .Add("Holders", &items::Items::Holders)
        .Add("Bases", &items::Items::Bases);
}

Form<resources::Resources> FormOf<resources::Resources>::Make() {
    return Form<resources::Resources>()
        .Add("Credits", &resources::Resources::Credits)
        .Add("Green", &resources::Resources::Green);
}

} // namespace pkg::data
