/*
 * Runs the own surface tracker on each frame, maps its pose through nativeFromLocal_, and then
 * either offers that pose to the platform or lets the platform replace it. handedOver_ tells which
 * of the two happens, and a failed platform frame clears it. While the platform tracks,
 * nativeFromLocal_ is measured again on each good frame, so the mapped own pose can take over
 * where the platform stopped.
 */
#include "Src/Tracking/SLAM/NativeSurfaceTracker.h"

#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/SLAM/MatrixInverse.h"
#include "Src/Tracking/SLAM/NativeCameraTracker.h"
#include "Src/Tracking/SLAM/SurfaceTracker.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"

#include <glm/geometric.hpp>

namespace BV {

namespace {
// A target that moved further than this (metres) makes the platform re-anchor.
constexpr float TARGET_MOVE_RESET = 1.0f;
}  // namespace

NativeSurfaceTracker::NativeSurfaceTracker() : surfaceTracker_(std::make_unique<SurfaceTracker>()) {}

NativeSurfaceTracker::~NativeSurfaceTracker() {
    if (auto delegate = platformTrackingDelegate_.lock())
        delegate->endTracking(TrackingRequirement::SLAM);
}

void NativeSurfaceTracker::trackSLAM(const ImageObjC* image, TrackingData* data) {
    SLAMTrackingData& slam = data->slamTrackingData;
    glm::mat4 local(1.0f);
    surfaceTracker_->trackSLAM(image, data);
    if (slam.isDataAvailable) {
        local = slam.modelViewMatrix;
        slam.modelViewMatrix = nativeFromLocal_ * local;
    }
    if (!handedOver_) {
        // An accepted handover counts from the next frame; this one keeps the mapped own pose.
        handedOver_ = attemptHandover(*data);
    } else if (auto delegate = platformTrackingDelegate_.lock(); delegate && platformParameters_) {
        const bool ok =
            delegate->provideTrackingData(data, image, *platformParameters_, true, TrackingRequirement::SLAM);
        handedOver_ = ok;
        if (ok) {
            // Solves platform = nativeFromLocal_ · local. With pure shifts, a platform x of 5 and
            // a local x of 2 give a shift of 3; if the next platform frame fails at local x 2.5,
            // the fallback shows 5.5.
            nativeFromLocal_ = slam.modelViewMatrix * SLAM::invertMatrix(local);
        } else {
            // The delegate was given the frame's data to write into, so the mapped own pose is
            // built again instead of being assumed intact.
            slam.modelViewMatrix = nativeFromLocal_ * local;
            delegate->resetWorldTracking();
        }
    }
    // Each restart is one reset of the lens world: the identifier rises once for it.
    if (restartPending_) {
        restartPending_ = false;
        // The flag holds no count: restarts that arrive between two frames raise the identifier by
        // one together.
        slam.model.setId(slam.model.getId() + 1);
    }
}

bool NativeSurfaceTracker::attemptHandover(const TrackingData& data) {
    auto delegate = platformTrackingDelegate_.lock();
    return delegate && delegate->tryHandover(data.slamTrackingData.modelViewMatrix);
}

void NativeSurfaceTracker::restartTracking(const TrackingRequestInfo& request) {
    // Goes first because the delegate's answer decides handedOver_, and the own tracker is
    // restarted only when the platform did not take the point.
    restartTrackingWithPoint({request.x, request.y});
    if (!handedOver_)
        surfaceTracker_->restartTracking(request);
}

void NativeSurfaceTracker::restartTrackingWithPoint(glm::vec2 point) {
    restartPending_ = true;
    if (auto delegate = platformTrackingDelegate_.lock())
        handedOver_ = delegate->restartWorldTrackingAt(point.x, point.y);
}

void NativeSurfaceTracker::setTrackingParameters(const SLAMTracker::Parameters& parameters) {
    if (!platformParameters_)
        platformParameters_ = std::make_unique<TrackingParameters>();
    fillPlatformParameters(*platformParameters_, parameters);
    if (!parametersSent_) {
        if (auto delegate = platformTrackingDelegate_.lock()) {
            parametersSent_ = true;
            delegate->startTracking(TrackingRequirement::SLAM, *platformParameters_);
        }
    }
    SurfaceTracker::Parameters own;
    own.originOffset = parameters.originOffset;
    own.targetPoints = parameters.targetPoints;
    own.startPoint = parameters.restartPoint;
    own.wallMode = parameters.wallMode;
    // The own tracker gets the new values even while the platform tracks, since it still runs on
    // each frame and supplies the fallback.
    surfaceTracker_->setTrackingParameters(own);
    if (handedOver_ && !parameters.targetPoints.empty()) {
        const glm::vec3 target = parameters.targetPoints.front();
        // lastTargetPoint_ moves only on a reset, so small moves add up. From the initial origin,
        // a target at z = −3 resets; −3.5 is then 0.5 away and ignored, while −4.5 is 1.5 away and
        // resets again.
        if (glm::distance(target, lastTargetPoint_) > TARGET_MOVE_RESET) {
            if (auto delegate = platformTrackingDelegate_.lock())
                delegate->resetWorldTracking();
            handedOver_ = false;
            lastTargetPoint_ = target;
        }
    }
    // FLT_MAX in either coordinate means that no point was given.
    if (parameters.restartPoint.x != FLT_MAX && parameters.restartPoint.y != FLT_MAX)
        restartTrackingWithPoint(parameters.restartPoint);
}

}  // namespace BV
