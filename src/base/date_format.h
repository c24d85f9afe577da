#pragma once

// UTC calendar dates for times given as seconds since the Unix epoch, in the
// proleptic Gregorian calendar. Independent of the process's time zone and locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lorvex {

// The span that converts, both ends included: from -262144-12-31 00:00:00
// (one day before year -262143 begins) to the last second of year 262142.
inline constexpr int64_t MIN_DATE_SECONDS = -8334601315200;
inline constexpr int64_t MAX_DATE_SECONDS = 8210266876799;

// The two patterns the viewer uses.
inline constexpr std::string_view DATE_TIME_PATTERN = "%Y-%m-%d %H:%M:%S";
inline constexpr std::string_view DATE_MINUTES_PATTERN = "%Y-%m-%d %H:%M";

struct UtcDateTime {
    int64_t year = 1970;  // astronomical numbering: year 0 is 1 BCE
    int month = 1;        // 1..12
    int day = 1;          // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const UtcDateTime&) const = default;
};

// The calendar date and time of `seconds`, or none outside the span above.
std::optional<UtcDateTime> utc_date_time(int64_t seconds);

// `seconds` rendered with a strftime-style pattern, or none outside the span.
// Conversions: %Y (four digits zero-padded; below 0 or above 9999 a sign and at
// least four digits), %m %d %H %M %S (two digits), %% (a percent sign).
// Anything else is copied as it stands.
std::optional<std::string> format_utc(int64_t seconds, std::string_view pattern);

}  // namespace lorvex
