/*
 * Setters and fill take the same lock, so a frame never receives a half-replaced record. Before
 * the first delivery the frame's field stays untouched.
 */
#include "Src/Tracking/HostDataTrackers.h"

#include "Src/Tracking/TrackingData.h"

namespace BV {

void GeoDataTracker::setGeoData(GeoTrackingData data) {
    std::lock_guard lock(mutex_);
    data_ = std::move(data);
}

void GeoDataTracker::fill(TrackingData& frame) const {
    std::lock_guard lock(mutex_);
    // A later delivery marked unavailable replaces the good one, and copying stops.
    if (data_ && data_->isGeoDataAvailable)
        frame.geoTrackingData = *data_;
}

void UserDataTracker::setUserData(UserTrackingData data) {
    std::lock_guard lock(mutex_);
    data_ = std::move(data);
}

void UserDataTracker::fill(TrackingData& frame) const {
    std::lock_guard lock(mutex_);
    if (data_)
        frame.userTrackingData = *data_;
}

}  // namespace BV
