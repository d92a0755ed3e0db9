// RFC 3339 times: reading, writing back unchanged, and refusing malformed text.
#include "internal/json/time.h"

#include <gtest/gtest.h>

namespace {

using gd::json::Time;

// Each text goes through Parse and back through Format. The offset moves the instant but is kept
// for writing: 01:38:09.25 at -05:30 is 07:08:09.25 in UTC, hence 1714979289 seconds. Nanoseconds
// count forward from the second below, so 1969-12-31T23:59:59.999Z is second -1 plus 999000000,
// not second 0 minus a millisecond.
TEST(JsonTime, RoundTripsRfc3339Text) {
    const struct {
        std::string_view text;
        std::int64_t unix_seconds;
        std::int32_t nanoseconds;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0, 0},
        {"2024-02-29T23:59:59Z", 1709251199, 0},
        {"2024-05-06T07:08:09.5Z", 1714979289, 500000000},
        {"2024-05-06T07:08:09.123456789Z", 1714979289, 123456789},
        {"2024-05-06T07:08:09.000001Z", 1714979289, 1000},
        {"2024-05-06T09:08:09+02:00", 1714979289, 0},
        {"2024-05-06T01:38:09.25-05:30", 1714979289, 250000000},
        {"1969-12-31T23:59:59.999Z", -1, 999000000},
        {"0001-01-01T00:00:00Z", -62135596800, 0},
        {"9999-12-31T23:59:59.999999999Z", 253402300799, 999999999},
    };
    for (const auto& c : cases) {
        gd::Result<Time> parsed = Time::Parse(c.text);
        // A failed parse has no value to read, so the test stops here and shows the parser's own
        // message.
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message();
        EXPECT_EQ(parsed.value().unix_seconds(), c.unix_seconds) << c.text;
        EXPECT_EQ(parsed.value().nanoseconds(), c.nanoseconds) << c.text;
        gd::Result<std::string> written = parsed.value().Format();
        ASSERT_TRUE(written.ok());
        // Comparing with the input works because these texts already have the form Format writes:
        // upper-case letters, Z for UTC and no trailing zeros in the fraction.
        EXPECT_EQ(written.value(), c.text);
    }
}

// These texts parse but are written differently. Trailing zeros of a fraction go, and the point
// with them when nothing is left; a zero offset becomes Z; digits past the ninth have no place in
// a nanosecond count.
TEST(JsonTime, NormalisesWhatItDoesNotKeep) {
    const struct {
        std::string_view text;
        std::string_view written;
    } cases[] = {
        {"2024-05-06T07:08:09.500000Z", "2024-05-06T07:08:09.5Z"},
        {"2024-05-06T07:08:09.000Z", "2024-05-06T07:08:09Z"},
        {"2024-05-06T07:08:09+00:00", "2024-05-06T07:08:09Z"},
        {"2024-05-06t07:08:09z", "2024-05-06T07:08:09Z"},
        {"2024-05-06T07:08:09.1234567891234Z", "2024-05-06T07:08:09.123456789Z"},
    };
    for (const auto& c : cases) {
        gd::Result<Time> parsed = Time::Parse(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.value().Format().value(), c.written);
    }
}

// Ranges depend on the calendar: 29 February is refused in 2023 but accepted in 2024 above. Second
// 60 is refused too, and text left over after a complete time fails the whole parse.
TEST(JsonTime, RefusesMalformedText) {
    for (const std::string_view text :
         {"", "2024-05-06", "2024-05-06T07:08:09", "2024-05-06 07:08:09Z", "2024-13-01T00:00:00Z",
          "2023-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-05-06T24:00:00Z",
          "2024-05-06T07:60:00Z", "2024-05-06T07:08:60Z", "2024-05-06T07:08:09.Z",
          "2024-05-06T07:08:09+2:00", "2024-05-06T07:08:09+24:00", "2024-05-06T07:08:09+02:60",
          "2024-05-06T07:08:09Zjunk", "24-05-06T07:08:09Z", "2024-05-06T07:08:09+0200",
          "+2024-05-06T07:08:09Z"}) {
        EXPECT_FALSE(Time::Parse(text).ok()) << text;
    }
}

TEST(JsonTime, ZeroValueIsTheFirstInstantOfYearOne) {
    const Time zero;
    EXPECT_TRUE(zero.IsZero());
    EXPECT_EQ(zero.Format().value(), "0001-01-01T00:00:00Z");
    // Unix second 0 is 1970, whereas the zero value stands at second -62135596800.
    EXPECT_FALSE(Time::FromUnix(0).IsZero());
    // Offsets change the text, not the instant.
    EXPECT_EQ(Time::Parse("2024-05-06T09:08:09+02:00").value(),
              Time::Parse("2024-05-06T07:08:09Z").value());
}

TEST(JsonTime, NowIsAWritableUtcTime) {
    const Time before = Time::FromUnix(1700000000); // 2023-11-14
    const Time now = Time::Now();
    EXPECT_TRUE(before < now);
    EXPECT_EQ(now.offset_minutes(), 0);
    gd::Result<std::string> text = now.Format();
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value().back(), 'Z');
    // Equality after reading back shows that the clock's fraction of a second survives the text.
    EXPECT_EQ(Time::Parse(text.value()).value(), now);
}

TEST(JsonTime, YearsPastFourDigitsCannotBeWritten) {
    // One second past 9999-12-31T23:59:59, which is 253402300799.
    EXPECT_FALSE(Time::FromUnix(253402300800).Format().ok()); // 10000-01-01
    EXPECT_FALSE(Time::FromUnix(-62167219201).Format().ok()); // before year 0
    EXPECT_EQ(Time::FromUnix(-62167219200).Format().value(), "0000-01-01T00:00:00Z");
    // Nanoseconds beyond a second carry over.
    EXPECT_EQ(Time::FromUnix(0, -1).Format().value(), "1969-12-31T23:59:59.999999999Z");
}

} // namespace
