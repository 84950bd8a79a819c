#pragma once
// The step a matting job runs on one depth frame, replaceable for the tracker's tests.

#include <functional>

namespace cv {
class Mat;
}
namespace PellinCV::DepthFilters {
class System;
}

namespace BV::Tracking::Matting {

// How a job makes the matte of one depth frame with the tracker's depth filters;
// false when none could be made.
using MatteFilter =
    std::function<bool(PellinCV::DepthFilters::System& depthFilters, const cv::Mat& depth, const cv::Mat& confidence,
                       const cv::Mat& rgb, const cv::Mat& rgbThumbnail, float focalLength, cv::Mat& matte)>;
// The depth filters' matting filter, the step every job runs unless another is installed.
bool depthFiltersMatte(PellinCV::DepthFilters::System& depthFilters, const cv::Mat& depth, const cv::Mat& confidence,
                       const cv::Mat& rgb, const cv::Mat& rgbThumbnail, float focalLength, cv::Mat& matte);
// Installs the step the jobs started from now on run; an empty one puts back `depthFiltersMatte`.
void installMatteFilter(MatteFilter filter);

}  // namespace BV::Tracking::Matting
