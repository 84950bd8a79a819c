/*
 * Moves a position, made of a step index and the misses counted inside that step, forwards and
 * backwards through the schedule; with an empty schedule both moves do nothing.
 */
#include "Src/Tracking/Quorcode/QuorcodeScanSchedule.h"

#include <algorithm>

namespace BV {

const std::vector<ScanScheduleStep>& QuorcodeScanSchedule::defaultSteps() {
    using Threading::ThreadPriority;
    static const std::vector<ScanScheduleStep> STEPS{{4, 0, ThreadPriority::Default},
                                                     {4, 100, ThreadPriority::Default},
                                                     {4, 200, ThreadPriority::Default},
                                                     {4, 500, ThreadPriority::Utility},
                                                     {4, 1000, ThreadPriority::Utility}};
    return STEPS;
}

void QuorcodeScanSchedule::forward() {
    if (scanSchedule_.empty())
        return;
    ++scheduleCounter_;
    if (scheduleCounter_ < step().count)
        return;
    if (static_cast<std::size_t>(scheduleIndex_) + 1 < scanSchedule_.size()) {
        ++scheduleIndex_;
        scheduleCounter_ = 0;
    } else {
        // On the last step the counter stays one below the count: with a count of 4 it goes from 3
        // to 4 and back to 3.
        --scheduleCounter_;
    }
}

void QuorcodeScanSchedule::back(std::int32_t n) {
    if (scanSchedule_.empty())
        return;
    // Each pass uses up misses of one step: from step 2 with 1 miss, back(4) takes that one,
    // enters step 1 at 4 and ends there with 1.
    while (n > 0) {
        if (scheduleCounter_ == 0) {
            if (scheduleIndex_ == 0)
                return;
            --scheduleIndex_;
            scheduleCounter_ = step().count;
        }
        const std::int32_t m = std::min(n, scheduleCounter_);
        n -= m;
        scheduleCounter_ -= m;
    }
}

}  // namespace BV
