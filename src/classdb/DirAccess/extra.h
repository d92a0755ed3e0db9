// An engine directory's entries as a sequence of names, with a failed listing reported.
#pragma once

#include "classdb/FileAccess/extra.h"

#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace gd::classdb::DirAccess {

// The engine methods a listing needs from one directory object.
class DirectoryCalls {
public:
    virtual ~DirectoryCalls() = default;
    virtual std::int64_t ListDirBegin() = 0;
    virtual std::string GetNext() = 0;
    virtual void ListDirEnd() = 0;
};

// Gives each entry name to the consumer, in the engine's order, until the names run out or the
// consumer answers false. The listing is ended on every way out, an abort included. A listing the
// engine refuses to begin gives its error and no names.
std::error_code Iter(DirectoryCalls& directory,
                     const std::function<bool(std::string_view name)>& consumer);

} // namespace gd::classdb::DirAccess
