// An engine name made once from run-time text and handed to every call as it is, for a name
// passed to the engine every frame (an input action): no call converts or allocates for it.
#pragma once

#include "variant/String/String.h"

#include <string_view>

namespace gd {

// Over a new engine StringName that no sweep takes, however long it goes unused; it ends with
// this value, so the name must not be used after it.
class KeptName {
public:
    explicit KeptName(std::string_view text);
    KeptName(const KeptName&) = delete;
    KeptName& operator=(const KeptName&) = delete;
    ~KeptName();

    const gd::String::Name& operator*() const noexcept { return name_; }

private:
    gd::String::Name name_;
};

} // namespace gd
