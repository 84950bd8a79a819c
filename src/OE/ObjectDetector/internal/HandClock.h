#pragma once
// The steady clock the hand system and its box tracker time their runs by:
// std::chrono::steady_clock unless the folder's tests or tools hand them a
// clock they move by hand.

#include <chrono>
#include <functional>

namespace OE::ObjectDetector {

class HandBoxTracker;
class System;

using HandClock = std::function<std::chrono::steady_clock::time_point()>;

struct HandClockAccess {
    // Before the registration: the system and the tracker it builds read
    // `clock`, and the first detector run is due at once on it.
    static void use(System& system, HandClock clock);
    // The tracker reads `clock`; its first network run is due at once on it.
    static void use(HandBoxTracker& tracker, HandClock clock);
};

}  // namespace OE::ObjectDetector
