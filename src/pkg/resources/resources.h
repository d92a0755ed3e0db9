// The player's two currencies, as the server sends them.
#pragma once

#include "internal/json/codec.h"

#include <cstdint>

namespace pkg::resources {

using Credits = std::uint32_t;
using Green = std::uint32_t;

struct Resources {
    resources::Credits Credits = 0;
    resources::Green Green = 0;

    static gd::json::Fields<Resources> describe() {
        return gd::json::Fields<Resources>("Resources")
            .Add("credits", &Resources::Credits)
            .Add("green", &Resources::Green);
    }
    friend bool operator==(const Resources&, const Resources&) = default;
};

} // namespace pkg::resources
