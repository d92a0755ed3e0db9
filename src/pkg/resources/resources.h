// The player's two currencies, as the server sends them.
#pragma once

#include "variant/record.h"

#include <cstdint>

namespace pkg::resources {

using Credits = std::uint32_t;
using Green = std::uint32_t;

struct Resources {
    resources::Credits Credits = 0;
    resources::Green Green = 0;

    static gd::Fields<Resources> describe();
    friend bool operator==(const Resources&, const Resources&) = default;
};

} // namespace pkg::resources
