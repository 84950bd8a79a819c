/*
 * Leaves the pose to the host's platform delegate, then stamps the frame with the model identifier
 * and the tracking mode. The parameter record is made by the first setTrackingParameters call, and
 * frames reach the delegate only once it exists. The delegate is held weakly and locked anew for
 * each use.
 */
#include "Src/Tracking/SLAM/NativeCameraTracker.h"

#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV {

void fillPlatformParameters(TrackingParameters& platform, const SLAMTracker::Parameters& p) {
    platform.slamParameters = p;
}

NativeCameraTracker::NativeCameraTracker() = default;

NativeCameraTracker::~NativeCameraTracker() {
    if (auto delegate = platformTrackingDelegate_.lock())
        delegate->endTracking(TrackingRequirement::SLAM);
}

void NativeCameraTracker::trackSLAM(const ImageObjC* image, TrackingData* data) {
    if (auto delegate = platformTrackingDelegate_.lock(); delegate && platformParameters_)
        delegate->provideTrackingData(data, image, *platformParameters_, false, TrackingRequirement::SLAM);
    // Written after the delegate's call, so these two values stand whatever it stored, and also
    // when no delegate took the frame.
    data->slamTrackingData.model.setId(modelId_);
    data->slamTrackingData.trackingMode = SLAMTracker::TrackingMode::SixDof;
}

void NativeCameraTracker::restartTracking(const TrackingRequestInfo&) { ++modelId_; }

void NativeCameraTracker::setTrackingParameters(const SLAMTracker::Parameters& parameters) {
    if (!platformParameters_)
        platformParameters_ = std::make_unique<TrackingParameters>();
    fillPlatformParameters(*platformParameters_, parameters);
    if (parametersSent_)
        return;
    // Without a live delegate the flag stays false and a later call tries again.
    if (auto delegate = platformTrackingDelegate_.lock()) {
        parametersSent_ = true;
        delegate->startTracking(TrackingRequirement::SLAM, *platformParameters_);
    }
}

}  // namespace BV
