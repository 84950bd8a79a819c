/*
 * Builds the list of entries from experiment values and keeps a position in it: an entry index and
 * a step within that entry. The interval is read at that position, while advance moves towards the
 * last entry and goBack towards the first. With an empty list the interval is 0 and both moves do
 * nothing.
 */
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/DetectionSchedule.h"

#include "Src/Common/Experiment.h"

#include <cmath>
#include <utility>

namespace BV::Tracking::Face {

namespace {

using Experiment::ExperimentParameter;
using Experiment::ExperimentProvider;

constexpr ExperimentParameter STATES_COUNT{"throttle_states_count", "6"};
constexpr ExperimentParameter MULTIPLIER{"throttle_time_he_ios_multiplier", "1.0"};
constexpr ExperimentParameter TIMES{"throttle_times_millis", "0 30 70 140 350 700"};
constexpr ExperimentParameter TICKS{"throttle_ticks", "5 30 15 10 4 4"};

std::vector<std::int32_t> read(const ExperimentProvider* provider, const ExperimentParameter& parameter, int count,
                               std::int32_t defaultValue, std::int32_t lowest, std::int32_t highest) {
    return ExperimentProvider::getNumericExperimentValueVector<std::int32_t>(
        provider, DetectionThrottleExperiment::NAME, parameter, count, defaultValue, lowest, highest);
}

}  // namespace

DetectionSchedule DetectionSchedule::fromExperiments(const ExperimentProvider* provider) {
    const int count = read(provider, STATES_COUNT, 1, 0, 0, 12).front();
    // Read as an integer like the others: "1.0" gives 1.
    const auto multiplier = static_cast<float>(read(provider, MULTIPLIER, 1, 1, 0, 10).front());
    std::vector<Entry> entries;
    if (count > 0) {
        const std::vector<std::int32_t> times = read(provider, TIMES, count, 100, 0, 30000);
        const std::vector<std::int32_t> ticks = read(provider, TICKS, count, 5, 1, 3000);
        // The multiplier scales counts and times alike. The default lists with multiplier 1 give
        // (5, 0 ms), (30, 30 ms), (15, 70 ms) and so on; with 2 the second entry becomes (60, 60
        // ms).
        for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
            entries.push_back({static_cast<std::int32_t>(static_cast<float>(ticks[i]) * multiplier),
                               static_cast<std::int64_t>(std::lround(static_cast<float>(times[i]) * multiplier))});
    }
    return DetectionSchedule(std::move(entries));
}

std::int64_t DetectionSchedule::currentIntervalNs() const {
    if (entries_.empty())
        return 0;
    return entries_[static_cast<std::size_t>(scheduleIndex_)].intervalMs * 1'000'000;
}

void DetectionSchedule::advance() {
    if (entries_.empty())
        return;
    const std::int32_t next = scheduleStep_ + 1;
    // Steps run from 0 to count - 1, so with a count of 5 the fifth advance moves to step 0 of the
    // next entry.
    if (next < entries_[static_cast<std::size_t>(scheduleIndex_)].count) {
        scheduleStep_ = next;
    } else if (static_cast<std::size_t>(scheduleIndex_) + 1 < entries_.size()) {
        ++scheduleIndex_;
        scheduleStep_ = 0;
    }
}

void DetectionSchedule::goBack(std::int32_t steps) {
    if (entries_.empty())
        return;
    for (std::int32_t taken = 0; taken < steps;) {
        if (scheduleStep_ > 0) {
            --scheduleStep_;
            ++taken;
        } else if (scheduleIndex_ > 0) {
            --scheduleIndex_;
            // Crossing into the earlier entry is not counted as a step. The step is therefore set
            // to count, one past the last real step, and the next round lowers it. From entry 1
            // step 2, going back 5 with a first count of 5 ends at entry 0 step 2.
            scheduleStep_ = entries_[static_cast<std::size_t>(scheduleIndex_)].count;
        } else {
            break;
        }
    }
}

}  // namespace BV::Tracking::Face
