#pragma once
// The tracker of the matting requirement: turns the frame camera's depth
// into a soft foreground matte (a float map and its texture) through the
// depth filters, as a job on the shared medium-priority pool. At most one job
// runs; every frame polls it without waiting and publishes the last finished
// matte meanwhile. In single-frame mode the first non-empty matte stays.

#include "Src/Tracking/BaseTracker.h"

#include <functional>
#include <memory>

namespace cv {
class Mat;
}

namespace BV::Tracking::Matting {

// The matte of one depth frame; false when none could be made.
using MatteFilter = std::function<bool(const cv::Mat& depth, const cv::Mat& confidence, const cv::Mat& rgb,
                                       const cv::Mat& rgbThumbnail, float focalLength, cv::Mat& matte)>;
// The stereo-depth package's matting filter (one system per tracker).
MatteFilter depthFiltersMatte();

class Tracker final : public BaseTracker {
public:
    explicit Tracker(const TrackingParameters& parameters, MatteFilter filter = depthFiltersMatte());
    ~Tracker() override;

    using BaseTracker::track;
    // Rethrows, when it collects the job, what the job threw.
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    TrackingRequirements getDependencies() const override;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace BV::Tracking::Matting
