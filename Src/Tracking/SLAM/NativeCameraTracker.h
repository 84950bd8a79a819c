#pragma once
// World tracking by the platform alone: the host's platform tracking fills the
// frame's SLAM data; this tracker starts and stops the platform's tracking and
// keeps the SLAM model identifier, raised by every restart.

#include "Src/Tracking/SLAM/SLAMBase.h"

#include <memory>

namespace BV {

struct TrackingParameters;

// The platform's view of the SLAM parameters, kept in a full parameter record.
void fillPlatformParameters(TrackingParameters& platform, const SLAMTracker::Parameters& parameters);

class NativeCameraTracker final : public SLAMBase {
public:
    NativeCameraTracker();
    ~NativeCameraTracker() override;

    void trackSLAM(const ImageObjC* image, TrackingData* data) override;
    void restartTracking(const TrackingRequestInfo& request) override;
    void setTrackingParameters(const SLAMTracker::Parameters& parameters) override;
    void setDebugDelegate(std::weak_ptr<DebugDelegate>) override {}

private:
    std::int32_t modelId_ = -1;
    bool parametersSent_ = false;
    std::unique_ptr<TrackingParameters> platformParameters_;
};

}  // namespace BV
