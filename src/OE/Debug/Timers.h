#pragma once
// Debug timing aids: a section timer that logs how long a section took, and
// named stopwatches whose statistics print at process exit. Both log at info
// level and print nothing while it is disabled.

#include <cstdint>
#include <string>

namespace OE {

// The steady clock in nanoseconds.
std::int64_t steadyNowNanoseconds() noexcept;

// "42.1us", "250ms", "3s": microseconds below 1e-4 s, milliseconds below 1 s.
std::string durationText(float seconds);

class Timer {
public:
    explicit Timer(const char* name) : start_(steadyNowNanoseconds()), name_(name) {}
    Timer(const char* name, std::int64_t startNanoseconds) : start_(startNanoseconds), name_(name) {}

    // Logs "<name> section took <duration>.\n"; the timer keeps running.
    void PrintElapsedTime() const;

private:
    std::int64_t start_;
    const char* name_;
};

class Stopwatch {
public:
    explicit Stopwatch(const char* name) : start(steadyNowNanoseconds()), name(name) {}

    void Start() { start = steadyNowNanoseconds(); }
    // Adds the time since Start to the statistics.
    void Stop() { AddMeasurement(static_cast<double>(steadyNowNanoseconds() - start) / 1e9); }
    void AddMeasurement(double seconds) {
        total += seconds;
        sumOfSquares += seconds * seconds;
        ++calls;
    }

    // The sample standard deviation; not a number below two measurements.
    double GetStandardDeviationSeconds() const;
    void PrintElapsedTime() const;

    double total = 0.0;
    double sumOfSquares = 0.0;
    std::uint64_t calls = 0;
    std::int64_t start;
    const char* name;
};

// A new stopwatch in the process-wide registry (names are not looked up).
Stopwatch& get_stopwatch(const char* name);
void print_stopwatch_times();
void reset_stopwatches();

}  // namespace OE
