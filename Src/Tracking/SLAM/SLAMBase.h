#pragma once
// The interface of the world-tracking implementations the SLAM tracker runs:
// the own surface tracker and the trackers over the platform's world tracking.
// Each writes the frame's SLAM data from the frame's luminance.

#include "Src/Tracking/SLAM/SLAMTracker.h"

#include <memory>

namespace BV {

class DebugDelegate;
class ImageObjC;
class PlatformTrackingDelegate;
class TrackingData;
struct TrackingRequestInfo;

class SLAMBase {
public:
    virtual ~SLAMBase() = default;
    // `image`'s first plane is 8-bit luminance; null tracks nothing new.
    virtual void trackSLAM(const ImageObjC* image, TrackingData* data) = 0;
    virtual void restartTracking(const TrackingRequestInfo& request) = 0;
    virtual void setTrackingParameters(const SLAMTracker::Parameters& parameters) = 0;
    virtual void setDebugDelegate(std::weak_ptr<DebugDelegate> delegate) = 0;

    void setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate> delegate) {
        platformTrackingDelegate_ = std::move(delegate);
    }

protected:
    std::weak_ptr<PlatformTrackingDelegate> platformTrackingDelegate_;
};

}  // namespace BV
