/*
 * Measures with the steady clock and logs at info level. A Timer reports a single section;
 * stopwatches accumulate count, sum and sum of squares, from which mean and deviation are derived
 * only when printing. The registry owns the stopwatches and prints them from its destructor at
 * process exit.
 */
#include "src/OE/Debug/Timers.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "src/OE/Debug/LogDebugProfile.h"

namespace OE {
namespace {

// In seconds: 0.00005 prints as "50us", while 0.0001 is no longer below the limit and prints as
// "0.1ms".
constexpr float MICROSECOND_LIMIT = 0.0001f;

// Prints every stopwatch when the process ends, then frees them.
struct Registry {
    Registry() { stopwatches.reserve(64); }
    ~Registry() {
        for (const auto& stopwatch : stopwatches)
            stopwatch->PrintElapsedTime();
    }
    // Held by pointer so that references given out by get_stopwatch stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<Stopwatch>> stopwatches;
};

// Built on first use, so a stopwatch can be requested even while other statics are being
// initialised.
Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

std::int64_t steadyNowNanoseconds() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The stream's default precision gives six significant digits: 1234.5678 prints as "1234.57s".
std::string durationText(float seconds) {
    std::ostringstream out;
    if (seconds < MICROSECOND_LIMIT)
        out << seconds * 1000000.0f << "us";
    else if (seconds < 1.0f)
        out << seconds * 1000.0f << "ms";
    else
        out << seconds << "s";
    return out.str();
}

void Timer::PrintElapsedTime() const {
    if (!Logger::isLevelEnabled(LogLevel::INFO))
        return;
    const float seconds = static_cast<float>(steadyNowNanoseconds() - start_) / 1e9f;
    Logger::log(LogLevel::INFO, __FILE__, "PrintElapsedTime", 36,
                formatToString("%s section took %s.\n", name_, durationText(seconds)));
}

// Needs no stored samples: measurements of 1 s and 3 s give total 4 and sum of squares 10, so (10
// - 16 / 2) / 1 = 2 and the result is about 1.41 s.
double Stopwatch::GetStandardDeviationSeconds() const {
    const double n = static_cast<double>(calls);
    return std::sqrt((sumOfSquares - total * total / n) / (n - 1.0));
}

void Stopwatch::PrintElapsedTime() const {
    if (!Logger::isLevelEnabled(LogLevel::INFO))
        return;
    const double mean = total / static_cast<double>(calls);
    Logger::log(LogLevel::INFO, __FILE__, "PrintElapsedTime", 49,
                formatToString("%s stopwatch. Calls: %llu. Total time: %s. Mean time: %s. Standard deviation: %s.\n",
                               name, static_cast<unsigned long long>(calls), durationText(static_cast<float>(total)),
                               durationText(static_cast<float>(mean)),
                               durationText(static_cast<float>(GetStandardDeviationSeconds()))));
}

// Asking twice with one name gives two separate stopwatches, so a call site should keep its
// reference. The name is stored as a pointer and must last until the exit printout.
Stopwatch& get_stopwatch(const char* name) {
    auto& stopwatches = registry().stopwatches;
    stopwatches.push_back(std::make_unique<Stopwatch>(name));
    return *stopwatches.back();
}

void print_stopwatch_times() {
    for (const auto& stopwatch : registry().stopwatches)
        stopwatch->PrintElapsedTime();
}

// Clears the statistics but keeps the stopwatches and their start times, so a measurement under
// way is still counted in full by its Stop.
void reset_stopwatches() {
    for (const auto& stopwatch : registry().stopwatches) {
        stopwatch->total = 0.0;
        stopwatch->sumOfSquares = 0.0;
        stopwatch->calls = 0;
    }
}

}  // namespace OE
