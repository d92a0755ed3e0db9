// Engine names the player's nodes pass to the engine every frame (input actions), made once.
#pragma once

#include "api/values.h"
#include "pkg/nodes/value.h"

#include <string_view>

namespace pkg::scenes::players {

// An engine name made once and handed to calls in its raw layout. Where the payload sits in the
// variant is asked once, when the name is made, instead of on every call that passes it.
class KeptName {
public:
    explicit KeptName(std::string_view text)
        : value_(nodes::Value::Name(text)), layout_(&value_.As<gd::api::StringName>()) {}
    // The layout is reached through a pointer into this value.
    KeptName(const KeptName&) = delete;
    KeptName& operator=(const KeptName&) = delete;

    const gd::api::StringName& operator*() const noexcept { return *layout_; }

private:
    nodes::Value value_;
    const gd::api::StringName* layout_;
};

} // namespace pkg::scenes::players
