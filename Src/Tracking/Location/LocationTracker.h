#pragma once
// Copies the host's location into every frame (bit 0x800). Updates start on the
// first frame with a delegate and restart when the requested parameters change.

#include "Src/Tracking/BaseTracker.h"

#include <memory>

namespace BV {
class LocationTrackerDelegate;

class LocationTracker : public Tracking::BaseTracker {
public:
    explicit LocationTracker(const TrackingParameters& parameters);
    ~LocationTracker() override;

    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    // A new delegate stops the old one's updates; the next frame starts the new one's.
    void setDelegate(const std::weak_ptr<LocationTrackerDelegate>& delegate);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV
