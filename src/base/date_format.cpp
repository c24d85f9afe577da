/*
 * Turns seconds since the Unix epoch into UTC fields, and those fields into text. utc_date_time
 * checks the range, splits the seconds into whole days and a time of day with floor division, and
 * maps the days to a civil date. format_utc walks the pattern and writes each field with the
 * helpers.
 */
#include "base/date_format.h"

#include <cstdio>

namespace lorvex {

namespace {

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm),
// exact for the whole int64 day range we admit.
void civil_from_days(int64_t days, int64_t& year, int& month, int& day) {
    // The shift counts days from 0000-03-01, so every leap day falls at the end of a 400-year era.
    // Traced for days = 0: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives day 1, month 1,
    // year 369 + 1600 + 1 = 1970.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;                                // [0, 146096]
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);            // [0, 365]
    const int64_t mp = (5 * doy + 2) / 153;                                 // [0, 11]
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Years here begin in March, so January and February belong to the next year.
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    // `/` in C++ truncates toward zero, so the result is lowered for negative quotients. For -1
    // second: -1 / 86400 = 0, corrected to -1, which leaves in_day = 86399, that is 1969-12-31
    // 23:59:59.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Expects 0..99, the range of every field it is given.
void append_two(std::string& out, int value) {
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

void append_year(std::string& out, int64_t year) {
    char buf[32];
    if (year >= 0 && year <= 9999) {
        std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(year));
    } else {
        // Year -5 becomes "-0005" and year 12345 becomes "+12345".
        const long long magnitude = year < 0 ? -static_cast<long long>(year) : year;
        std::snprintf(buf, sizeof buf, "%c%04lld", year < 0 ? '-' : '+', magnitude);
    }
    out += buf;
}

}  // namespace

std::optional<UtcDateTime> utc_date_time(int64_t seconds) {
    if (seconds < MIN_DATE_SECONDS || seconds > MAX_DATE_SECONDS) return std::nullopt;
    const int64_t days = floor_div(seconds, 86400);
    const int64_t in_day = seconds - days * 86400;
    UtcDateTime t;
    civil_from_days(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(in_day / 3600);
    t.minute = static_cast<int>(in_day / 60 % 60);
    t.second = static_cast<int>(in_day % 60);
    return t;
}

std::optional<std::string> format_utc(int64_t seconds, std::string_view pattern) {
    const std::optional<UtcDateTime> t = utc_date_time(seconds);
    if (!t) return std::nullopt;
    std::string out;
    out.reserve(pattern.size() + 16);
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // A `%` at the very end of the pattern is copied as it stands.
        if (c != '%' || i + 1 == pattern.size()) {
            out.push_back(c);
            continue;
        }
        const char spec = pattern[++i];
        switch (spec) {
            case 'Y': append_year(out, t->year); break;
            case 'm': append_two(out, t->month); break;
            case 'd': append_two(out, t->day); break;
            case 'H': append_two(out, t->hour); break;
            case 'M': append_two(out, t->minute); break;
            case 'S': append_two(out, t->second); break;
            case '%': out.push_back('%'); break;
            default:
                // An unknown conversion such as "%x" is copied unchanged.
                out.push_back('%');
                out.push_back(spec);
                break;
        }
    }
    return out;
}

}  // namespace lorvex
