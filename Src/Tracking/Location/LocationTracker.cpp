/*
 * Keeps the host's location updates in step with the delegate and parameters that arrive with each
 * frame, then copies the delegate's current location into the frame's data. track first settles
 * the delegate through setDelegate, and only then decides whether updates must start or restart.
 * The started flag belongs to the current delegate, which is held weakly and may vanish between
 * frames.
 */
#include "Src/Tracking/Location/LocationTracker.h"

#include "Src/Common/Log.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"

namespace BV {

struct LocationTracker::Impl {
    std::weak_ptr<LocationTrackerDelegate> delegate;
    bool started = false;
    LocationTrackingParameters startParameters;
};

LocationTracker::LocationTracker(const TrackingParameters&) : impl_(std::make_unique<Impl>()) {}

LocationTracker::~LocationTracker() {
    if (auto delegate = impl_->delegate.lock())
        delegate->stopLocationUpdates();
}

void LocationTracker::setDelegate(const std::weak_ptr<LocationTrackerDelegate>& delegate) {
    auto next = delegate.lock();
    auto current = impl_->delegate.lock();
    if (next != current) {
        if (current)
            current->stopLocationUpdates();
        // Makes the next track call start updates on the new delegate even when the parameters are
        // unchanged.
        impl_->started = false;
    }
    impl_->delegate = delegate;
}

void LocationTracker::track(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData* data,
                            const TrackingParameters& parameters) {
    // Runs on each frame, so the frame's parameters replace a delegate set by hand earlier.
    setDelegate(parameters.trackerDelegates ? parameters.trackerDelegates->locationTrackerDelegate
                                            : std::weak_ptr<LocationTrackerDelegate>());
    auto delegate = impl_->delegate.lock();
    if (!delegate) {
        BV_LOG_WARNING("[WARNING!] No locationTrackerDelegate set!\n");
        return;
    }
    if (!impl_->started || !(impl_->startParameters == *parameters.locationParameters)) {
        // Running updates are stopped before they are started with the changed parameters.
        if (impl_->started)
            delegate->stopLocationUpdates();
        impl_->startParameters = *parameters.locationParameters;
        impl_->started = true;
        delegate->startLocationUpdates(impl_->startParameters);
    }
    data->locationTrackingData = delegate->getLocationData();
}

}  // namespace BV
