#pragma once
// Parameters a code variant gives the fuzzy detector and the square detector.

#include <opencv2/features2d.hpp>

#include <cstdint>

namespace quorscan {

struct FuzzyDetectorParameters {
    cv::SimpleBlobDetector::Params blobParameters;
    // 0 ADAPTIVE_THRESH_MEAN_C, 1 ADAPTIVE_THRESH_GAUSSIAN_C.
    std::int32_t adaptiveMethod = 0;
    std::int32_t adaptiveBlockSize = 0;
    bool cropToCenter = false;
    double processingScale = 0.0;
    float rectifyScale = 0.0f;
    bool useOldContourSimplifier = false;
    std::int32_t yellowHueLow = 0;
    std::int32_t yellowHueHigh = 0;
};

}  // namespace quorscan
