// Stand-in for the date formatter until the real one is merged: %Y %m %d %H
// %M %S and %% only.

#include <cstdio>

#include "platform/date_format.h"

namespace lorvex {

namespace {

// These bound the year range the header promises, so out-of-range values return none before any
// day arithmetic runs.
constexpr int64_t MIN_SECONDS = -8334601315200;
constexpr int64_t MAX_SECONDS = 8210266876799;

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    // Moves day zero to a March-based origin and counts 400-year eras of 146097 days, so the leap
    // day falls at the end of each counted year; the era division rounds down for days before the
    // origin.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Months are counted from March here, so January and February belong to the next civil year.
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

}  // namespace

std::optional<std::string> format_utc(int64_t seconds, const char* pattern) {
    if (seconds < MIN_SECONDS || seconds > MAX_SECONDS) return std::nullopt;
    // Division truncates toward zero, so a negative remainder is moved back by one day: -1 gives
    // day -1 and 86399 seconds, which is 1969-12-31 23:59:59.
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int64_t year;
    unsigned month, day;
    civil_from_days(days, year, month, day);
    std::string out;
    char buf[32];
    for (const char* p = pattern; *p; ++p) {
        // A percent sign at the very end of the pattern is copied as it stands.
        if (*p != '%' || p[1] == '\0') {
            out += *p;
            continue;
        }
        ++p;
        switch (*p) {
            case 'Y': std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(year)); break;
            case 'm': std::snprintf(buf, sizeof buf, "%02u", month); break;
            case 'd': std::snprintf(buf, sizeof buf, "%02u", day); break;
            case 'H': std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(rest / 3600)); break;
            case 'M': std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(rest / 60 % 60)); break;
            case 'S': std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(rest % 60)); break;
            case '%': buf[0] = '%'; buf[1] = '\0'; break;
            // An unknown conversion is copied unchanged, together with its percent sign.
            default: buf[0] = '%'; buf[1] = *p; buf[2] = '\0'; break;
        }
        out += buf;
    }
    return out;
}

}  // namespace lorvex
