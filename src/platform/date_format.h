#pragma once

// UTC dates from seconds since the Unix epoch.

#include <cstdint>
#include <optional>
#include <string>

namespace lorvex {

// `seconds` as a UTC date and time rendered with a strftime-style pattern;
// none when the value lies outside the UTC years -262143 to 262142.
std::optional<std::string> format_utc(int64_t seconds, const char* pattern);

}  // namespace lorvex
