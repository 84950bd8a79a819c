#pragma once
// The object detector tracker (requirement 0x80000): runs the detector system of the
// model the tracking parameters name (model type and folder) on every frame, shrunk to a
// short side of 360, and publishes the tracked objects, hands with their details, in the
// frame's object detector record. The vision package's detector systems load on the
// shared worker pool of priority 2, one per (type, folder); a model that fails to load
// is reported once and its key holds no system from then on.

#include <memory>

#include "Src/Tracking/BaseTracker.h"

namespace BV::Tracking::ObjectDetectorTracker {

namespace ObjectDetectorConstants {
constexpr int PROCESSING_SHORT_SIDE = 360;
constexpr int CAMERA_WIDTH = 360;
constexpr int CAMERA_HEIGHT = 640;
// Of the core resources: the hand model lenses get without a folder of their own.
constexpr const char* DEFAULT_MODEL_FOLDER = "TrackingData/objectdetection/";
constexpr int STATE_RUNNING = 1;  // the detector's state while it tracks objects
}  // namespace ObjectDetectorConstants

class TrackerImpl;

class Tracker final : public BaseTracker {
public:
    // Detectors load on the shared worker pool of priority 2; the parameters are not read.
    explicit Tracker(const TrackingParameters& parameters);
    ~Tracker() override;

    const ColorSpaceSet& getSupportedColorspaces(const TrackingParameters& parameters) const override;
    bool shouldRunAsync() const override { return true; }
    using BaseTracker::track;
    // A model type without a detector throws "... Unknown oe model type with index N" on
    // the frame that finds its load finished, once.
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;

private:
    friend struct DetectorInspection;
    std::unique_ptr<TrackerImpl> impl_;
};

}  // namespace BV::Tracking::ObjectDetectorTracker
