#pragma once
// Engine-wide options merged into the trackers' parameters.

#include "Src/Common/Base/BlockRecycler.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace BV::Tracking {

namespace TrackerOptionsDefaults {
constexpr std::uint8_t ASYNC_DETECTION_MODE = 2;  // asynchronous only on the back camera
constexpr std::uint8_t LOADING_MODE = 2;          // never block on loading
constexpr std::uint8_t TRACKING_MODE = 2;         // real time
// A recording state of this value means "no state given": a merge keeps the old one.
constexpr std::uint8_t NO_RECORDING_STATE = 4;
constexpr std::uint8_t PHOTO_RECORDING_STATE = 1;
}  // namespace TrackerOptionsDefaults

// 0 is precise tracking, any other value real-time tracking.
using TrackingMode = std::uint8_t;

struct TrackerOptions {
    // 0 never, 1 always, 2 only while the camera is the back one.
    std::uint8_t asyncDetectionMode = TrackerOptionsDefaults::ASYNC_DETECTION_MODE;
    // 1 or 2 never block on loading; any other value loads within the frame.
    std::uint8_t loadingMode = TrackerOptionsDefaults::LOADING_MODE;
    TrackingMode trackingMode = TrackerOptionsDefaults::TRACKING_MODE;
    std::uint8_t recordingState = TrackerOptionsDefaults::NO_RECORDING_STATE;
    bool preciseDetection = false;

    // The engine's older names of the same bytes.
    std::uint8_t& classifierPriority() { return asyncDetectionMode; }
    std::uint8_t& loadingPriority() { return loadingMode; }
    std::uint8_t& detectionPriority() { return trackingMode; }
    bool& processingFlag() { return preciseDetection; }

    // The first three only decrease; the precise flag is replaced; a recording
    // state is taken only when one is given.
    void merge(const TrackerOptions& other) {
        asyncDetectionMode = std::min(asyncDetectionMode, other.asyncDetectionMode);
        loadingMode = std::min(loadingMode, other.loadingMode);
        trackingMode = std::min(trackingMode, other.trackingMode);
        preciseDetection = other.preciseDetection;
        if (other.recordingState != TrackerOptionsDefaults::NO_RECORDING_STATE)
            recordingState = other.recordingState;
    }

    bool operator==(const TrackerOptions&) const = default;
};

namespace Skeleton {
// What the body-joint tracker is asked for: the model folder (empty: none) and
// whether detection runs on the worker pool.
struct TrackerParams {
    std::string modelPath;
    bool async = false;
    BV_RECYCLED_STORAGE(TrackerParams)
};
}  // namespace Skeleton

namespace Skeleton3D {
// The 3D skeleton configuration: the asset's relative name and the folder holding
// "sk3d_config.json" (empty: none).
struct TrackerParams {
    std::string configRelativePath;
    std::string configFolder;
    BV_RECYCLED_STORAGE(TrackerParams)
};
}  // namespace Skeleton3D

}  // namespace BV::Tracking
