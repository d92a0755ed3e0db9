// RFC 3339 reading and writing over civil-date arithmetic.
#include "internal/json/time.h"

#include <chrono>

namespace gd::json {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
constexpr std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) noexcept {
    // Years are counted from March, so a leap day falls at the end of its year; January and
    // February belong to the year before. 1970-01-01 becomes year 1969, day 306, and comes out as
    // day 0.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives era -1 and year_of_era 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
    // From March on, month lengths repeat in groups of five totalling 153 days, which this formula
    // turns into the days before the month: March 0, April 31, May 61.
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 400 years hold 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Inverse of DaysFromCivil, using the same March-based years and 400-year eras.
constexpr Civil CivilFromDays(std::int64_t days) noexcept {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned day_of_era = static_cast<unsigned>(days - era * 146097);
    // Leap days are taken out before dividing by 365. On the era's last day, 146096, the final
    // term matters: 145999 / 365 gives 399, where 146000 would give 400.
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    // January and February were counted into the preceding year, so they get it back here.
    const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
    return {year, month, day};
}

constexpr bool IsLeap(std::int64_t year) noexcept {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr unsigned DaysInMonth(std::int64_t year, unsigned month) noexcept {
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table, so callers must pass 1..12.
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Reads exactly `count` digits at `position`; false when any is not a digit.
bool Digits(std::string_view text, std::size_t position, std::size_t count, int& value) noexcept {
    if (position + count > text.size()) {
        return false;
    }
    // On a non-digit, `value` is left holding the digits read before it.
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[position + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}

// Fills from the right with leading zeros, so 7 with count 2 gives "07". Digits beyond `count` are
// dropped, and `count` may not exceed the buffer's 10.
void AppendDigits(std::string& out, unsigned value, int count) {
    char buffer[10];
    for (int i = count - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, static_cast<std::size_t>(count));
}

} // namespace

Time Time::FromUnix(std::int64_t seconds, std::int32_t nanoseconds,
                    std::int32_t offset_minutes) noexcept {
    Time time;
    // Keep the fraction in range by carrying whole seconds over.
    seconds += nanoseconds / 1000000000;
    // The remainder keeps the sign of the dividend, so a negative one borrows a second: 0 s and -1
    // ns become -1 s and 999999999 ns. AppendTo relies on the fraction being non-negative.
    nanoseconds %= 1000000000;
    if (nanoseconds < 0) {
        nanoseconds += 1000000000;
        --seconds;
    }
    time.seconds_ = seconds;
    time.nanoseconds_ = nanoseconds;
    time.offset_minutes_ = offset_minutes;
    return time;
}

Time Time::Now() noexcept {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Rounds down rather than toward zero, so the remainder is non-negative even for a clock
    // before 1970.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    return FromUnix(seconds.count(), static_cast<std::int32_t>(nanoseconds.count()));
}

Result<Time> Time::Parse(std::string_view text) {
    const auto bad = [&](std::string_view why) {
        return Error("parsing time \"" + std::string(text) + "\": " + std::string(why));
    };
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The size test must come before the direct indexing. Twenty characters are the 19 of date and
    // time plus at least one more, which also lets text[19] be read below.
    if (!Digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
        !Digits(text, 5, 2, month) || text[7] != '-' || !Digits(text, 8, 2, day) ||
        (text[10] != 'T' && text[10] != 't') || !Digits(text, 11, 2, hour) || text[13] != ':' ||
        !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second)) {
        return bad("not in RFC 3339 form");
    }
    if (month < 1 || month > 12) {
        return bad("month out of range");
    }
    // Relies on the month check above, since DaysInMonth indexes by month. 2024-02-29 passes,
    // 2023-02-29 does not.
    if (day < 1 || static_cast<unsigned>(day) > DaysInMonth(year, static_cast<unsigned>(month))) {
        return bad("day out of range");
    }
    // A leap second written as :60 is refused too.
    if (hour > 23 || minute > 59 || second > 59) {
        return bad("time of day out of range");
    }
    std::size_t position = 19;
    std::int32_t nanoseconds = 0;
    if (text[position] == '.' || text[position] == ',') {
        ++position;
        std::size_t digits = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            // Digits past the ninth are accepted but cut off, not rounded, which also keeps the
            // number within 32 bits.
            if (digits < 9) {
                nanoseconds = nanoseconds * 10 + (text[position] - '0');
            }
            ++digits;
            ++position;
        }
        if (digits == 0) {
            return bad("fraction without digits");
        }
        // Scales a short fraction to nanoseconds: ".5" becomes 500000000.
        for (; digits < 9; ++digits) {
            nanoseconds *= 10;
        }
    }
    if (position >= text.size()) {
        return bad("missing UTC offset");
    }
    std::int32_t offset = 0;
    const char zone = text[position];
    if (zone == 'Z' || zone == 'z') {
        ++position;
    } else if (zone == '+' || zone == '-') {
        int offset_hours = 0;
        int offset_minutes = 0;
        // Digits checks its own bounds, but the colon is indexed directly and needs the length
        // test before it.
        if (!Digits(text, position + 1, 2, offset_hours) || position + 3 >= text.size() ||
            text[position + 3] != ':' || !Digits(text, position + 4, 2, offset_minutes)) {
            return bad("malformed UTC offset");
        }
        if (offset_hours > 23 || offset_minutes > 59) {
            return bad("UTC offset out of range");
        }
        // The sign covers hours and minutes together: "-05:30" gives -330. "-00:00" gives 0 and is
        // written back as Z.
        offset = (offset_hours * 60 + offset_minutes) * (zone == '-' ? -1 : 1);
        position += 6;
    } else {
        return bad("malformed UTC offset");
    }
    if (position != text.size()) {
        return bad("extra text after the time");
    }
    const std::int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const std::int64_t local_seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    // The text holds local time, so the offset is subtracted to get UTC: 1970-01-01T01:00:00+01:00
    // is second 0. The offset is kept for writing the time back.
    return FromUnix(local_seconds - std::int64_t{offset} * 60, nanoseconds, offset);
}

bool Time::AppendTo(std::string& out) const {
    const std::int64_t local = seconds_ + std::int64_t{offset_minutes_} * 60;
    std::int64_t days = local / 86400;
    std::int64_t of_day = local % 86400;
    // Rounds down for times before 1970: local second -1 becomes day -1, second 86399, which is
    // 1969-12-31T23:59:59.
    if (of_day < 0) {
        of_day += 86400;
        --days;
    }
    const Civil civil = CivilFromDays(days);
    // The year tested is the local one, after the offset is applied. Failing here leaves `out`
    // untouched.
    if (civil.year < 0 || civil.year > 9999) {
        return false;
    }
    AppendDigits(out, static_cast<unsigned>(civil.year), 4);
    out += '-';
    AppendDigits(out, civil.month, 2);
    out += '-';
    AppendDigits(out, civil.day, 2);
    out += 'T';
    AppendDigits(out, static_cast<unsigned>(of_day / 3600), 2);
    out += ':';
    AppendDigits(out, static_cast<unsigned>(of_day / 60 % 60), 2);
    out += ':';
    AppendDigits(out, static_cast<unsigned>(of_day % 60), 2);
    if (nanoseconds_ != 0) {
        // Drops trailing zeros while `digits` keeps the leading ones: 5000000 ns ends as 5 with
        // three digits, ".005". Zero is excluded above because the loop would not end on it.
        unsigned fraction = static_cast<unsigned>(nanoseconds_);
        int digits = 9;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        out += '.';
        AppendDigits(out, fraction, digits);
    }
    if (offset_minutes_ == 0) {
        out += 'Z';
    } else {
        // The sign is written separately, so hours and minutes are split from a positive number:
        // -330 gives "-05:30".
        const std::int32_t magnitude = offset_minutes_ < 0 ? -offset_minutes_ : offset_minutes_;
        out += offset_minutes_ < 0 ? '-' : '+';
        AppendDigits(out, static_cast<unsigned>(magnitude / 60), 2);
        out += ':';
        AppendDigits(out, static_cast<unsigned>(magnitude % 60), 2);
    }
    return true;
}

Result<std::string> Time::Format() const {
    std::string text;
    // AppendTo fails on nothing but the year, so the message can name it.
    if (!AppendTo(text)) {
        return Error("time year outside the range 0 to 9999");
    }
    return text;
}

} // namespace gd::json
