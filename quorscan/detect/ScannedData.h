#pragma once

#include <opencv2/core/types.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace quorscan {

// The result of one scan, owned by the caller. A decode step clears found
// and, on success, sets found, auxiliaryValue (0), version and data; on
// failure the other fields keep their old values. corners is the caller's:
// the detectors keep their own corner points, which the caller copies here
// in the frame's pixels.
struct ScannedData {
    bool found = false;
    int auxiliaryValue = 0;
    int version = 0;
    std::string auxiliaryText;
    std::vector<std::uint8_t> data;
    std::vector<cv::Point2f> corners;
};

}  // namespace quorscan
