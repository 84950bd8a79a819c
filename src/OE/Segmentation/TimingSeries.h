#pragma once
// A moving window of durations in seconds (oldest first) with its running
// sum, so the average costs no loop.

#include <deque>

namespace OE {

struct TimingSeries {
    int maxSamples = 50;
    std::deque<double> samples;
    double sum = 0.0;

    void add(double seconds) {
        samples.push_back(seconds);
        sum += seconds;
        if (static_cast<int>(samples.size()) > maxSamples) {
            sum -= samples.front();
            samples.pop_front();
        }
    }
    // The sum itself while the window is empty.
    double average() const { return samples.empty() ? sum : sum / static_cast<double>(samples.size()); }
    void clear() {
        samples.clear();
        sum = 0.0;
    }
};

}  // namespace OE
