// Texts of the engine error numbers.
#include "variant/Error/Error.h"

#include <array>
#include <string_view>

namespace gd::ErrorCode {
namespace {

// Turns engine error numbers into texts and library errors: Check lets Ok through as success and
// wraps what Text gives for other codes. The table is positional, with the text of code n at index
// n - 1 because 0 has no entry, so its order and length must follow the Code enum.
constexpr std::array<std::string_view, 48> kTexts = {
    "Failed",
    "Unavailable",
    "Unconfigured",
    "Unauthorized",
    "Parameter range error",
    "Out of memory",
    "File not found",
    "File bad drive",
    "File bad path",
    "File no permission",
    "File already in use",
    "File can't open",
    "File can't write",
    "File can't read",
    "File unrecognized",
    "File corrupt",
    "File missing dependencies",
    "File EOF",
    "Can't open",
    "Can't create",
    "Query failed",
    "Already in use",
    "Locked",
    "Timeout",
    "Can't connect",
    "Can't resolve",
    "Connection error",
    "Can't acquire resource",
    "Can't fork",
    "Invalid data",
    "Invalid parameter",
    "Already exists",
    "Does not exist",
    "Database can't read",
    "Database can't write",
    "Compilation failed",
    "Method not found",
    "Link failed",
    "Script failed",
    "Cyclic link",
    "Invalid declaration",
    "Duplicate symbol",
    "Parse error",
    "Busy",
    "Skip",
    "Help",
    "Bug",
    "Printer on fire",
};

} // namespace

std::string Text(Code code) {
    const auto number = static_cast<unsigned>(code);
    // FileNotFound (7) reads index 6. A number such as 49, which a cast into Code can carry, must
    // not reach the table and falls through to the numbered text.
    if (number >= 1 && number <= kTexts.size()) {
        return std::string(kTexts[number - 1]);
    }
    return "Unknown Error.Code: " + std::to_string(number);
}

gd::Result<void> Check(Code code) {
    // Ok leaves before Text, which would name it "Unknown Error.Code: 0".
    if (code == Code::Ok) {
        return {};
    }
    return gd::Error(Text(code));
}

} // namespace gd::ErrorCode
