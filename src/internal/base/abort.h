// The one way library code stops the current engine call: throw gd::Abort, caught at every entry
// from the engine and reported there. It never crosses an extern "C" boundary.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gd {

class Abort : public std::runtime_error {
public:
    explicit Abort(std::string_view message,
                   std::source_location where = std::source_location::current())
        : std::runtime_error(std::string(message)), where_(where) {}

    // Where the abort was raised; reports name the game function, file and line.
    const std::source_location& where() const noexcept { return where_; }

private:
    std::source_location where_;
};

// Stops the current call with a message; for use where a statement reads better than a throw.
[[noreturn]] inline void Fail(std::string_view message,
                              std::source_location where = std::source_location::current()) {
    throw Abort(message, where);
}

} // namespace gd
