/*
 * Keeps the host's compass updates running for as long as a delegate is set and copies its reading
 * into the frame. track passes the frame's delegate to setDelegate first, so starting and stopping
 * follow changes in the tracking parameters.
 */
#include "Src/Tracking/Compass/CompassTracker.h"

#include "Src/Common/Log.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"

namespace BV {

struct CompassTracker::Impl {
    std::weak_ptr<CompassTrackerDelegate> delegate;
};

CompassTracker::CompassTracker(const TrackingParameters&) : impl_(std::make_unique<Impl>()) {}

CompassTracker::~CompassTracker() {
    // Balances the start made in setDelegate; a delegate that has already gone needs no stop.
    if (auto delegate = impl_->delegate.lock())
        delegate->stopCompassUpdates();
}

void CompassTracker::setDelegate(const std::weak_ptr<CompassTrackerDelegate>& delegate) {
    auto next = delegate.lock();
    auto current = impl_->delegate.lock();
    // The same live delegate on successive frames causes no calls. On a change the old one is
    // stopped before the new one starts.
    if (next != current) {
        if (current)
            current->stopCompassUpdates();
        if (next)
            next->startCompassUpdates();
    }
    impl_->delegate = delegate;
}

void CompassTracker::track(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData* data,
                           const TrackingParameters& parameters) {
    setDelegate(parameters.trackerDelegates ? parameters.trackerDelegates->compassTrackerDelegate
                                            : std::weak_ptr<CompassTrackerDelegate>());
    // The strong reference keeps the delegate alive through the read. Without a delegate the
    // frame's compass data is left as it was.
    auto delegate = impl_->delegate.lock();
    if (!delegate) {
        BV_LOG_WARNING("[WARNING!] No compassTrackerDelegate set!\n");
        return;
    }
    // Every field, also an unavailable reading: the desktop has no compass.
    data->compassTrackingData = delegate->getCompassData();
}

}  // namespace BV
