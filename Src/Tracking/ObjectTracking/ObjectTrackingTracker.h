#pragma once
// The object tracking tracker (requirement 0x4000000): for every 2D object-tracking
// model the parameters name it runs that model's system on the frame, shrunk to a short
// side of 360, and publishes the tracked objects with their boxes, rotations, landmarks,
// events, masks and, when asked, their distance from the stereo frame. The vision
// package's systems, one per model folder and frame size, are built and set up by the
// tracker on the worker pool; a model is skipped until its system is ready. A model
// whose set-up fails is reported once and yields nothing until a reset asks for it again.

#include <cstddef>
#include <memory>
#include <string>

#include "Src/Tracking/BaseTracker.h"

namespace BV::Tracking::ObjectTracking {

namespace ObjectTrackingConstants {
constexpr int PROCESSING_SHORT_SIDE = 360;
constexpr const char* SETUP_FAILED = "[ObjectTracking]: Model not loaded. System not created.";
}  // namespace ObjectTrackingConstants

// The system of a model folder at one prepared-frame size.
struct SystemKey {
    int width = 0;
    int height = 0;
    std::string modelPath;

    bool operator==(const SystemKey&) const = default;
    struct Hash {
        std::size_t operator()(const SystemKey& key) const;
    };
};

class TrackerImpl;

class Tracker final : public BaseTracker {
public:
    // Systems are built on the shared worker pool of priority 2; the parameters are not read.
    explicit Tracker(const TrackingParameters& parameters);
    ~Tracker() override;

    const ColorSpaceSet& getSupportedColorspaces(const TrackingParameters& parameters) const override;
    bool shouldRunAsync() const override { return true; }
    using BaseTracker::track;
    // A failed set-up throws SETUP_FAILED once, on the frame that finds it.
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;

private:
    friend struct TrackerInspection;
    std::unique_ptr<TrackerImpl> impl_;
};

}  // namespace BV::Tracking::ObjectTracking
