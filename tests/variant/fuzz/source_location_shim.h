// For the by-hand fuzz build only: clang 14 cannot compile the standard library's
// std::source_location, so places in error chains are left empty there.
#pragma once

#if defined(__clang__) && __clang_major__ < 15
namespace std {
struct source_location {
    static constexpr source_location current() noexcept { return {}; }
    constexpr const char* file_name() const noexcept { return ""; }
    constexpr const char* function_name() const noexcept { return ""; }
    constexpr unsigned line() const noexcept { return 0; }
    constexpr unsigned column() const noexcept { return 0; }
};
} // namespace std
#define _GLIBCXX_SRCLOC 1
#endif
