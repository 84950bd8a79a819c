#pragma once
// The object tracking tracker (requirement 0x4000000): for every 2D object-tracking
// model the parameters name it runs that model's system on the frame, shrunk to a short
// side of 360, and publishes the tracked objects with their boxes, rotations, landmarks,
// events, masks and, when asked, their distance from the stereo frame. Systems are
// built on a worker pool; a model is skipped until its system is ready. A model whose
// set-up fails is reported once and yields nothing until a reset asks for it again.

#include <memory>

#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/ObjectTracking/IObjectTrackerSystem.h"

namespace BV::Tracking::ObjectTracking {

namespace ObjectTrackingConstants {
constexpr int PROCESSING_SHORT_SIDE = 360;
constexpr const char* SETUP_FAILED = "[ObjectTracking]: Model not loaded. System not created.";
}  // namespace ObjectTrackingConstants

class TrackerImpl;

class Tracker final : public BaseTracker {
public:
    // Systems come from the creator installed now and are built on the model-load pool;
    // the parameters are not read.
    explicit Tracker(const TrackingParameters& parameters);
    ~Tracker() override;

    const ColorSpaceSet& getSupportedColorspaces(const TrackingParameters& parameters) const override;
    bool shouldRunAsync() const override { return true; }
    using BaseTracker::track;
    // A failed set-up throws SETUP_FAILED once, on the frame that finds it.
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;

private:
    std::unique_ptr<TrackerImpl> impl_;
};

}  // namespace BV::Tracking::ObjectTracking
