#pragma once
// Seconds (double) to whole nanoseconds, truncated and saturated so that any
// delay or timeout a caller passes (huge, negative, NaN) stays representable.

#include <chrono>
#include <cmath>
#include <cstdint>

namespace BV::Threading {

inline constexpr std::int64_t MAX_WAIT_NANOSECONDS = 4'000'000'000'000'000'000;  // about 127 years

inline std::int64_t secondsToNanoseconds(double seconds) noexcept {
    const double ns = seconds * 1e9;
    if (std::isnan(ns))
        return 0;
    if (ns >= static_cast<double>(MAX_WAIT_NANOSECONDS))
        return MAX_WAIT_NANOSECONDS;
    if (ns <= -static_cast<double>(MAX_WAIT_NANOSECONDS))
        return -MAX_WAIT_NANOSECONDS;
    return static_cast<std::int64_t>(ns);
}

}  // namespace BV::Threading
