#pragma once
// Engine-wide options merged into the trackers' parameters.

#include <algorithm>
#include <cstdint>

namespace BV::Tracking {

namespace TrackerOptionsDefaults {
constexpr std::uint8_t PRIORITY = 2;
// A recording state of this value means "no state given": a merge keeps the old one.
constexpr std::uint8_t NO_RECORDING_STATE = 4;
}  // namespace TrackerOptionsDefaults

struct TrackerOptions {
    std::uint8_t classifierPriority = TrackerOptionsDefaults::PRIORITY;
    std::uint8_t loadingPriority = TrackerOptionsDefaults::PRIORITY;
    std::uint8_t detectionPriority = TrackerOptionsDefaults::PRIORITY;
    std::uint8_t recordingState = TrackerOptionsDefaults::NO_RECORDING_STATE;
    bool processingFlag = false;

    // Priorities only become more urgent (lower); the flag is replaced; a
    // recording state is taken only when one is given.
    void merge(const TrackerOptions& other) {
        classifierPriority = std::min(classifierPriority, other.classifierPriority);
        loadingPriority = std::min(loadingPriority, other.loadingPriority);
        detectionPriority = std::min(detectionPriority, other.detectionPriority);
        processingFlag = other.processingFlag;
        if (other.recordingState != TrackerOptionsDefaults::NO_RECORDING_STATE)
            recordingState = other.recordingState;
    }

    bool operator==(const TrackerOptions&) const = default;
};

}  // namespace BV::Tracking
