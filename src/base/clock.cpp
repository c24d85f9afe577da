/*
 * Reads the system clock as whole seconds since the Unix epoch, and the steady clock as fractional
 * seconds for intervals.
 */
#include "base/clock.h"

#include <chrono>

namespace lorvex {

int64_t now_unix_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace lorvex
