#pragma once
// The body-joint tracker (requirement 0x8000000): the fourteen 2D joints of one
// person per frame into the tracking data's skeleton list, detected within the
// frame or, when the parameters ask, on the worker pool and collected on a
// later frame. While no model is registered, every frame tries the parameters'
// model folder again.

#include "Src/Tracking/BaseTracker.h"

#include <memory>

namespace BV::Tracking::Skeleton {

class Tracker final : public BaseTracker {
public:
    // Loads the parameters' model at once when they name one. Asynchronous
    // detections run on the shared worker pool of priority 2.
    explicit Tracker(const TrackingParameters& parameters);
    ~Tracker() override;

    const ColorSpaceSet& getSupportedColorspaces(const TrackingParameters& parameters) const override;
    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV::Tracking::Skeleton
