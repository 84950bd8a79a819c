#pragma once
// The tracker of the world-tracking requirement bit: runs one SLAM
// implementation chosen by the lens's tracker type (the own surface tracker,
// the platform's world tracking over it, or the platform alone) on the frame's
// luminance, and keeps post-capture runs to the own tracker without outside restarts.

#include "Src/Tracking/BaseTracker.h"

#include <memory>

namespace BV {
class SLAMBase;
}  // namespace BV

namespace BV::Tracking {

class SLAMTracker : public BaseTracker {
public:
    explicit SLAMTracker(const TrackingParameters& parameters);
    ~SLAMTracker() override;

    void setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate> delegate) override;
    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    void restartTracking(const TrackingRequestInfo& request) override;
    // Runs after the device motion tracker when both take part.
    TrackingRequirements getOptionalDependencies() const override;

    // The running implementation, null before the first frame or restart.
    const SLAMBase* instance() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV::Tracking
