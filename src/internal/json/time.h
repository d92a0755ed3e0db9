// A point in time with its UTC offset, read and written as RFC 3339 text.
#pragma once

#include "internal/base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace gd::json {

// The default value is the zero time, 0001-01-01T00:00:00Z, which the game's peers send for
// "never". The offset is kept so that a time read from text is written back unchanged.
class Time {
public:
    Time() = default;
    // `seconds` since 1970-01-01T00:00:00Z, `nanoseconds` 0..999999999, offset east of UTC.
    static Time FromUnix(std::int64_t seconds, std::int32_t nanoseconds = 0,
                         std::int32_t offset_minutes = 0) noexcept;

    // The current time, in UTC.
    static Time Now() noexcept;

    // Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; digits of the fraction past the
    // ninth are dropped. A lower-case 't' or 'z' is accepted, as RFC 3339 allows.
    static Result<Time> Parse(std::string_view text);
    // The RFC 3339 text, with the fraction's trailing zeros removed (no fraction when zero)
    // and "Z" for a zero offset. Years outside 0..9999 cannot be written and fail.
    Result<std::string> Format() const;
    // Appends what Format() returns; false when the year is out of range.
    bool AppendTo(std::string& out) const;

    std::int64_t unix_seconds() const noexcept { return seconds_; }
    std::int32_t nanoseconds() const noexcept { return nanoseconds_; }
    std::int32_t offset_minutes() const noexcept { return offset_minutes_; }
    bool IsZero() const noexcept { return seconds_ == kZeroSeconds && nanoseconds_ == 0; }

    // Same instant (the offsets may differ).
    friend bool operator==(const Time& a, const Time& b) noexcept {
        return a.seconds_ == b.seconds_ && a.nanoseconds_ == b.nanoseconds_;
    }
    friend bool operator<(const Time& a, const Time& b) noexcept {
        return a.seconds_ != b.seconds_ ? a.seconds_ < b.seconds_ : a.nanoseconds_ < b.nanoseconds_;
    }

private:
    static constexpr std::int64_t kZeroSeconds = -62135596800; // 0001-01-01T00:00:00Z

    std::int64_t seconds_ = kZeroSeconds;
    std::int32_t nanoseconds_ = 0;
    std::int32_t offset_minutes_ = 0;
};

} // namespace gd::json
