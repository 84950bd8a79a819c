#pragma once
// The tracker of the camera-information bit: copies the frame's camera
// information into the tracking data. Every other tracker runs after it.

#include "Src/Common/CameraInfo.h"
#include "Src/Tracking/BaseTracker.h"

namespace BV::Tracking::CameraInfo {

class Tracker final : public BaseTracker {
public:
    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    TrackingRequirements getDependencies() const override { return 0; }

    const BV::CameraInfo& cameraInfo() const { return cameraInfo_; }
    void setCameraInfo(const BV::CameraInfo& cameraInfo) { cameraInfo_ = cameraInfo; }

private:
    BV::CameraInfo cameraInfo_;
};

}  // namespace BV::Tracking::CameraInfo
