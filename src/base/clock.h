#pragma once

// The two clocks the program reads: wall time for dates, a monotonic one
// for intervals (frame pacing, save periods, benchmarks).

#include <cstdint>

namespace lorvex {

// Seconds since the Unix epoch, from the system clock.
int64_t now_unix_seconds();

// A monotonic reading in seconds, for intervals.
double monotonic_seconds();

}  // namespace lorvex
