// Engine names the player's nodes pass to the engine every frame (input actions), made once.
#pragma once

#include "internal/strings/proxy.h"
#include "variant/String/String.h"

#include <string_view>

namespace pkg::scenes::players {

// An engine name made once from run-time text and handed to every call as it is; it ends with
// this value.
class KeptName {
public:
    explicit KeptName(std::string_view text) : name_(gd::strings::PinnedStringName(text)) {}
    KeptName(const KeptName&) = delete;
    KeptName& operator=(const KeptName&) = delete;
    ~KeptName() { gd::strings::Free(gd::strings::NameHandleOf(name_)); }

    const gd::String::Name& operator*() const noexcept { return name_; }

private:
    gd::String::Name name_;
};

} // namespace pkg::scenes::players
