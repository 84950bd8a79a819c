#pragma once
// The DEBUG1 timing line of a step: "<label> time =<ms>ms", measured on the
// steady clock from construction (or the last restart) to the line.

#include <chrono>

namespace ORV_STEREO {

class StereoTimer {
public:
    StereoTimer() : m_start(std::chrono::steady_clock::now()) {}
    void restart() { m_start = std::chrono::steady_clock::now(); }
    // Writes the line (only at reporting level DEBUG1 or above) and restarts.
    void log(const char* label);
    // The same line at another level (a TLogLevel), for the finer steps.
    void log(const char* label, int level);

private:
    std::chrono::steady_clock::time_point m_start;
};

}  // namespace ORV_STEREO
