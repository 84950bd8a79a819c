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
    if (steps_.empty())
        return;
    ++counter_;
    if (counter_ < step().count)
        return;
    if (static_cast<std::size_t>(index_) + 1 < steps_.size()) {
        ++index_;
        counter_ = 0;
    } else {
        --counter_;
    }
}

void QuorcodeScanSchedule::back(std::int32_t n) {
    if (steps_.empty())
        return;
    while (n > 0) {
        if (counter_ == 0) {
            if (index_ == 0)
                return;
            --index_;
            counter_ = step().count;
        }
        const std::int32_t m = std::min(n, counter_);
        n -= m;
        counter_ -= m;
    }
}

}  // namespace BV
