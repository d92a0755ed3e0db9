// The field list of the currencies record.
#include "pkg/resources/resources.h"

namespace pkg::resources {

gd::Fields<Resources> Resources::describe() {
    return gd::Fields<Resources>("Resources")
        .Exact()
        .Add("credits", &Resources::Credits, "Credits")
        .Add("green", &Resources::Green, "Green");
}

} // namespace pkg::resources
