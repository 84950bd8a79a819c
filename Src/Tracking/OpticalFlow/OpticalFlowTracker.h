#pragma once
// The optical-flow tracker (requirement 0x200000): dense flow between
// consecutive frames turned upright, made grey and shrunk to a short side of 90
// pixels. With device-motion compensation on, the share of the device's
// rotation since the last compensated frame and then the frame's median
// (global) motion are taken out. The published flow is the tracker's own copy,
// so readers of a frame never see the next frame's flow being written.

#include "Src/Tracking/BaseTracker.h"

#include <memory>

namespace BV::Tracking::OpticalFlowTracker {

namespace OpticalFlowTrackerConstants {
constexpr int SHORT_SIDE = 90;
// Flow pixels per radian of device rotation.
constexpr float ROTATION_FLOW_SCALE = 10.0f;
constexpr int GLOBAL_FLOW_GRID = 10;  // samples per side, at least 10 pixels apart
}  // namespace OpticalFlowTrackerConstants

class TrackerImpl;

class Tracker final : public BaseTracker {
public:
    explicit Tracker(const TrackingParameters& parameters);
    ~Tracker() override;

    bool shouldRunAsync() const override { return true; }
    using BaseTracker::track;
    // A null frame changes nothing. Throws for a colour space without a grey converter.
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    // After the device-motion tracker when it runs.
    TrackingRequirements getOptionalDependencies() const override;

private:
    friend struct TrackerInspection;
    std::unique_ptr<TrackerImpl> impl_;
};

}  // namespace BV::Tracking::OpticalFlowTracker
