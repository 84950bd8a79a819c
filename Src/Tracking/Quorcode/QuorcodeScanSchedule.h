#pragma once
// How often the code tracker scans while nothing is found: steps of a number
// of misses each, with the least time between scans and the priority of the
// scan's worker. Misses move it on; accepted scans and tracked frames move it
// back.

#include "Src/Common/Threading/ThreadPriority.h"

#include <cstdint>
#include <vector>

namespace BV {

struct ScanScheduleStep {
    std::int32_t count = 0;  // misses the step lasts
    std::int64_t intervalMs = 0;
    Threading::ThreadPriority priority = Threading::ThreadPriority::Default;
};

class QuorcodeScanSchedule {
public:
    // 4 misses each at 0, 100, 200, 500 and 1000 ms; the last two at utility priority.
    static const std::vector<ScanScheduleStep>& defaultSteps();

    QuorcodeScanSchedule() : QuorcodeScanSchedule(defaultSteps()) {}
    explicit QuorcodeScanSchedule(std::vector<ScanScheduleStep> steps) : scanSchedule_(std::move(steps)) {}

    // One miss; the last step is kept for good.
    void forward();
    // n misses undone, down to the first step.
    void back(std::int32_t n);

    bool empty() const { return scanSchedule_.empty(); }
    // The step in force; only when not empty.
    const ScanScheduleStep& step() const { return scanSchedule_[static_cast<std::size_t>(scheduleIndex_)]; }
    std::int32_t index() const { return scheduleIndex_; }
    std::int32_t counter() const { return scheduleCounter_; }

private:
    std::vector<ScanScheduleStep> scanSchedule_;
    std::int32_t scheduleIndex_ = 0;
    std::int32_t scheduleCounter_ = 0;
};

}  // namespace BV
