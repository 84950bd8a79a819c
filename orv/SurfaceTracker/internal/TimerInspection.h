#pragma once
// The step timers with the clock supplied, for their tests.

namespace orv {

struct TimerInspection {
    // Whole milliseconds on the timers' monotonic clock.
    static double nowMs();
    static void start(int i, double nowMs);
    static double stop(int i, double nowMs);
};

}  // namespace orv
