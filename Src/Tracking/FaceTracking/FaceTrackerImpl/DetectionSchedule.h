#pragma once
// How often the tracker looks for further faces while it follows some: a list
// of entries, each a number of detections and the least time between two of
// them. Results move through it: one face advances a step, several go back
// five, none stays.

#include <cstdint>
#include <vector>

namespace BV::Experiment {
class ExperimentProvider;
}

namespace BV::Tracking::Face {

namespace DetectionThrottleExperiment {
constexpr const char* NAME = "VISTREL_SECOND_FACE_DETECTION_THROTTLE";
constexpr std::int32_t STEPS_BACK_ON_SEVERAL_FACES = 5;
}  // namespace DetectionThrottleExperiment

class DetectionSchedule {
public:
    struct Entry {
        std::int32_t count = 0;
        std::int64_t intervalMs = 0;
        bool operator==(const Entry&) const = default;
    };

    DetectionSchedule() = default;
    explicit DetectionSchedule(std::vector<Entry> entries) : entries_(std::move(entries)) {}
    // From the throttle experiment (its defaults without a provider).
    static DetectionSchedule fromExperiments(const Experiment::ExperimentProvider* provider);

    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    // Least time between two launches at the current position, in nanoseconds.
    std::int64_t currentIntervalNs() const;
    // At the last entry the step stays where it was.
    void advance();
    void goBack(std::int32_t steps);
    void restart() { scheduleIndex_ = scheduleStep_ = 0; }

    std::int32_t scheduleIndex() const { return scheduleIndex_; }
    std::int32_t scheduleStep() const { return scheduleStep_; }
    void setPosition(std::int32_t index, std::int32_t step) { scheduleIndex_ = index, scheduleStep_ = step; }

private:
    std::vector<Entry> entries_;
    std::int32_t scheduleIndex_ = 0;
    std::int32_t scheduleStep_ = 0;
};

}  // namespace BV::Tracking::Face
