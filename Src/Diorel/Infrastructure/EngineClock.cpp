/*
 * Holds the process-wide clock object and a steady time base, both created on first use.
 */
#include "Src/Diorel/Infrastructure/EngineClock.h"

#include <chrono>

namespace BV::Diorel {

EngineClock& EngineClock::instance() {
    static EngineClock clock;
    return clock;
}

double EngineClock::absoluteTime() {
    // Set before the second reading is taken, so the result is never negative.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace BV::Diorel
