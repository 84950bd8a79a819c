#pragma once
// Runs a measured operation and its raw baseline alternately in one benchmark
// (the order swapped every round, so both see the same machine state) and
// reports the median time of each and the ratio of the medians. Register the
// benchmark with UseManualTime(): the measured operation's time is the one
// Google Benchmark reports.
//
// Each callable does one round and returns the seconds it wants counted, so
// it can leave its set-up and clean-up out. The machine's one-minute load
// average at the start and the end of the rounds ("load_start", "load_end")
// goes with them, so a ratio taken on a busy machine reads as such.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

// The one-minute load average, or -1 where the system gives none.
inline double loadAverage() {
    double load[1] = {-1.0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

// The load average at the start of a paired benchmark that takes its own
// ratio, and at the end once `record` is called ("load_start", "load_end").
class LoadAverages {
public:
    LoadAverages() : start_(loadAverage()) {}
    void record(benchmark::State& state) const {
        state.counters["load_start"] = start_;
        state.counters["load_end"] = loadAverage();
    }

private:
    double start_;
};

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
    const LoadAverages load;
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
    load.record(state);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * itemsPerRound);
}

}  // namespace BenchSupport
