#pragma once

#include <opencv2/core.hpp>

namespace quorscan {

// What a detector leaves its caller about one searched frame, for debugging.
// Owned by the caller; the detectors only write it.
struct ScannerViewData {
    bool debugCameraViewRendered = false;
    bool ghostFound = false;
    cv::Mat debugCameraView;
};

}  // namespace quorscan
