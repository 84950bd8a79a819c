#pragma once
// Copies the host's compass reading into every frame (bit 0x1000), starting the
// host's updates for each new delegate and stopping them for the one it replaces.

#include "Src/Tracking/BaseTracker.h"

#include <memory>

namespace BV {
class CompassTrackerDelegate;

class CompassTracker : public Tracking::BaseTracker {
public:
    explicit CompassTracker(const TrackingParameters& parameters);
    ~CompassTracker() override;

    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    void setDelegate(const std::weak_ptr<CompassTrackerDelegate>& delegate);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV
