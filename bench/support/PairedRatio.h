#pragma once
// Runs a measured operation and its raw baseline alternately in one benchmark
// (the order swapped every round, so both see the same machine state) and
// reports the median time of each and the ratio of the medians. Register the
// benchmark with UseManualTime(): the measured operation's time is the one
// Google Benchmark reports.
//
// Each callable does one round and returns the seconds it wants counted, so
// it can leave its set-up and clean-up out.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace BenchSupport {

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Seconds taken by f().
template <class F>
double secondsOf(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `itemsPerRound` turns the per-round medians into per-item nanoseconds
// ("measured_ns", "baseline_ns"); "ratio" is measured / baseline.
template <class Measured, class Baseline>
void runPaired(benchmark::State& state, Measured&& measured, Baseline&& baseline, std::int64_t itemsPerRound = 1) {
    std::vector<double> measuredTimes;
    std::vector<double> baselineTimes;
    bool baselineFirst = false;
    for (auto _ : state) {
        double m = 0.0;
        double b = 0.0;
        if (baselineFirst) {
            b = baseline();
            m = measured();
        } else {
            m = measured();
            b = baseline();
        }
        baselineFirst = !baselineFirst;
        measuredTimes.push_back(m);
        baselineTimes.push_back(b);
        state.SetIterationTime(m);
    }
    const double items = static_cast<double>(itemsPerRound);
    const double m = median(measuredTimes);
    const double b = median(baselineTimes);
    state.counters["measured_ns"] = m * 1e9 / items;
    state.counters["baseline_ns"] = b * 1e9 / items;
    state.counters["ratio"] = b > 0.0 ? m / b : 0.0;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * itemsPerRound);
}

}  // namespace BenchSupport
