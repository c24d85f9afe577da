/*
 * Tests for the UTC date formatter. A table of second counts with expected "%Y-%m-%d %H:%M:%S"
 * text covers the epoch, day boundaries, year widths and signs, and both ends of the supported
 * range. The range limits are checked one second beyond each bound. A day-stepping walk compares
 * the broken-down date with gmtime_r, and a separate test checks that the process time zone has no
 * effect.
 */
#include "base/date_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace lorvex {
namespace {

struct DateCase {
    int64_t seconds;
    const char* full;     // "%Y-%m-%d %H:%M:%S"
};

// Failing cases are named by their second count rather than by a dump of the struct.
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.seconds; }

class DateFormatTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateFormatTest, RendersUtcDateAndTime) {
    const DateCase& c = GetParam();
    std::optional<std::string> text = format_utc(c.seconds, DATE_TIME_PATTERN);
    ASSERT_TRUE(text.has_value()) << c.seconds;
    EXPECT_EQ(*text, c.full);
}

// Years below 1000 are zero-padded to four digits, and years beyond four digits carry an explicit
// sign, as the 9999 to +10000 step shows.
INSTANTIATE_TEST_SUITE_P(
    Dates, DateFormatTest,
    ::testing::Values(
        DateCase{0, "1970-01-01 00:00:00"},
        DateCase{-1, "1969-12-31 23:59:59"},
        DateCase{-86400, "1969-12-31 00:00:00"},
        DateCase{-86401, "1969-12-30 23:59:59"},
        DateCase{951782400, "2000-02-29 00:00:00"},   // leap day of a 400-year
        DateCase{1700000000, "2023-11-14 22:13:20"},
        // 12:00 at +02:00 is 10:00 UTC; the offset plays no part
        DateCase{1704103200, "2024-01-01 10:00:00"},
        DateCase{253402300799, "9999-12-31 23:59:59"},
        DateCase{253402300800, "+10000-01-01 00:00:00"},
        DateCase{-62167219201, "-0001-12-31 23:59:59"},
        DateCase{-62167219200, "0000-01-01 00:00:00"},
        DateCase{-59011459200, "0100-01-01 00:00:00"},
        DateCase{-30610224000, "1000-01-01 00:00:00"},
        DateCase{-30610224001, "0999-12-31 23:59:59"},
        DateCase{-62198755200, "-0001-01-01 00:00:00"},
        DateCase{-2208988800, "1900-01-01 00:00:00"},  // not a leap year
        // The lower bound is the last day of year -262144 in this calendar.
        DateCase{-8334601315200, "-262144-12-31 00:00:00"},
        DateCase{-8334601228800, "-262143-01-01 00:00:00"},
        DateCase{8210266876799, "+262142-12-31 23:59:59"}));

// Both the formatted and broken-down forms must report failure past the range; the int64 extremes
// must also yield none rather than a wrapped date.
TEST(DateFormat, FailsOneSecondBeyondEitherBound) {
    EXPECT_FALSE(format_utc(MIN_DATE_SECONDS - 1, DATE_TIME_PATTERN).has_value());
    EXPECT_FALSE(format_utc(MAX_DATE_SECONDS + 1, DATE_TIME_PATTERN).has_value());
    EXPECT_FALSE(utc_date_time(MIN_DATE_SECONDS - 1).has_value());
    EXPECT_FALSE(utc_date_time(MAX_DATE_SECONDS + 1).has_value());
    EXPECT_FALSE(format_utc(INT64_MIN, DATE_MINUTES_PATTERN).has_value());
    EXPECT_FALSE(format_utc(INT64_MAX, DATE_MINUTES_PATTERN).has_value());
    EXPECT_EQ(MIN_DATE_SECONDS, -8334601315200);
    EXPECT_EQ(MAX_DATE_SECONDS, 8210266876799);
}

// The extreme seconds give the first and last broken-down values the formatter accepts.
TEST(DateFormat, BrokenDownBounds) {
    EXPECT_EQ(utc_date_time(MIN_DATE_SECONDS), (UtcDateTime{-262144, 12, 31, 0, 0, 0}));
    EXPECT_EQ(utc_date_time(MAX_DATE_SECONDS), (UtcDateTime{262142, 12, 31, 23, 59, 59}));
}

TEST(DateFormat, MinutesPatternAndLiterals) {
    EXPECT_EQ(format_utc(1700000000, DATE_MINUTES_PATTERN), "2023-11-14 22:13");
    EXPECT_EQ(format_utc(-62167219201, DATE_MINUTES_PATTERN), "-0001-12-31 23:59");
    // "%%" gives one percent, an unknown directive such as "%q" is copied as is, and a lone
    // trailing "%" stays in the output.
    EXPECT_EQ(format_utc(0, "%% at %H%M, %q and a trailing %"), "% at 0000, %q and a trailing %");
    // An empty pattern succeeds with empty text rather than none.
    EXPECT_EQ(format_utc(0, ""), "");
}

// Walks day by day across several centuries and compares with the C library's
// own UTC conversion, which has no range problems in this span.
TEST(DateFormat, AgreesWithGmtimeAcrossCenturies) {
    // Each step is a week plus 3601 seconds, so the sampled time of day drifts by an hour and a
    // second per step and the walk hits varied hours, minutes and seconds.
    for (int64_t s = -12219292800; s < 13569465600; s += 86400 * 7 + 3601) {
        const time_t t = static_cast<time_t>(s);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&t, &tm), nullptr);
        std::optional<UtcDateTime> d = utc_date_time(s);
        ASSERT_TRUE(d.has_value());
        ASSERT_EQ(d->year, tm.tm_year + 1900LL) << s;
        ASSERT_EQ(d->month, tm.tm_mon + 1) << s;
        ASSERT_EQ(d->day, tm.tm_mday) << s;
        ASSERT_EQ(d->hour, tm.tm_hour) << s;
        ASSERT_EQ(d->minute, tm.tm_min) << s;
        ASSERT_EQ(d->second, tm.tm_sec) << s;
    }
}

TEST(DateFormat, IgnoresTimeZoneOfTheProcess) {
    const char* old = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    std::string saved = old ? old : "";
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    std::optional<std::string> text = format_utc(0, DATE_TIME_PATTERN);
    // The zone is restored before the check, so later tests run in the original zone whatever the
    // result.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    EXPECT_EQ(text, "1970-01-01 00:00:00");
}

}  // namespace
}  // namespace lorvex
