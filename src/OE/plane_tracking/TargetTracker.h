#pragma once
// A single planar target followed through a video as a 3 x 3 transform that
// maps coordinates relative to the target's centre into the frame.

#include <opencv2/core.hpp>
#include <vector>

namespace OE::PlaneTracking {

class TargetTracker {
public:
    virtual ~TargetTracker() = default;
    virtual void setTarget(int imageWidth, int imageHeight, int centerX, int centerY, int targetWidth,
                           int targetHeight) = 0;
    // A grey pyramid of the frame, level 0 full resolution; true while tracked.
    virtual bool track(const std::vector<cv::Mat>& pyramid) = 0;
    virtual cv::Mat getTransform() const = 0;
    virtual void setTransform(const cv::Mat& transform) = 0;
};

}  // namespace OE::PlaneTracking
