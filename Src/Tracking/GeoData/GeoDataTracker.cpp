/*
 * Each track call first adopts the delegate found in the parameters, then copies the stored geo
 * data into the frame. No lock guards the stored data, so setGeoData and track must not run at the
 * same time.
 */
#include "Src/Tracking/GeoData/GeoDataTracker.h"

#include "Src/Common/Log.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"

namespace BV {

struct GeoDataTracker::Impl {
    std::weak_ptr<GeoDataTrackerDelegate> delegate;
    GeoTrackingData stored;
};

GeoDataTracker::GeoDataTracker(const TrackingParameters&) : impl_(std::make_unique<Impl>()) {}
GeoDataTracker::~GeoDataTracker() = default;

void GeoDataTracker::setDelegate(const std::weak_ptr<GeoDataTrackerDelegate>& delegate) {
    auto next = delegate.lock();
    // Compares the live objects, so an expired delegate equals none and a repeated one is not
    // asked again, though track comes through here every frame.
    if (next == impl_->delegate.lock())
        return;
    impl_->delegate = delegate;
    if (next)
        next->requestGeoDataAsync();
}

void GeoDataTracker::setGeoData(GeoTrackingData data) { impl_->stored = std::move(data); }

void GeoDataTracker::track(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData* data,
                           const TrackingParameters& parameters) {
    setDelegate(parameters.trackerDelegates ? parameters.trackerDelegates->geoDataTrackerDelegate
                                            : std::weak_ptr<GeoDataTrackerDelegate>());
    // Without a live delegate the frame gets nothing, even when stored data is available.
    if (!impl_->delegate.lock()) {
        BV_LOG_WARNING("[WARNING!] No GeoDataTrackerDelegate set!\n");
        return;
    }
    if (impl_->stored.isGeoDataAvailable)
        data->geoTrackingData = impl_->stored;
}

}  // namespace BV
