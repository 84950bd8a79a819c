#pragma once
// A rectified stereo pair made ready for the alignment module without a
// calibration file: the views cropped to multiples of 4, the calibration's
// rectified size and camera (the given focal length, the centre in the
// middle, the baseline), then the alignment pre-processor's level-0 images,
// marked as the input's last key frame.

#include <opencv2/core/mat.hpp>

namespace ORV_STEREO {

class ORVCommonStereoData;

// Throws std::invalid_argument for views that are empty, not 8-bit with
// three channels, of different sizes or under 64 x 64 pixels, and for a
// focal length or baseline that is not positive.
void loadAlignmentPair(ORVCommonStereoData& data, const cv::Mat& left, const cv::Mat& right, float focalLength,
                       float baseline);

}  // namespace ORV_STEREO
