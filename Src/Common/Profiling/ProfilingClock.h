#pragma once
// Time and thread facts the profiler stamps on its records. Kept behind these
// few functions so the engine clock and the process utilities can take them
// over without touching the recording code.

#include <cstdint>
#include <string>

namespace BV::ProfilingClock {

// Monotonic nanoseconds (steady clock).
std::int64_t nowNano();
// Monotonic seconds, same clock.
double nowSeconds();

// Kernel thread id of the calling thread.
std::uint32_t thisThreadNativeId();
// Name of the calling thread as the kernel keeps it (at most 15 bytes).
std::string thisThreadName();

}  // namespace BV::ProfilingClock
