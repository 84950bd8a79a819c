#pragma once
// Data the host delivers rather than a tracker measures (weather and venue,
// the user's profile): kept from delivery on and copied into every tracked
// frame. Delivery may come from any thread.

#include <mutex>
#include <optional>

#include "Src/Tracking/TrackingRecords.h"

namespace BV {

class TrackingData;

class GeoDataTracker {
public:
    void setGeoData(GeoTrackingData data);
    // Copies the delivered data into the frame once it is available.
    void fill(TrackingData& frame) const;

private:
    mutable std::mutex mutex_;
    std::optional<GeoTrackingData> data_;
};

class UserDataTracker {
public:
    void setUserData(UserTrackingData data);
    void fill(TrackingData& frame) const;

private:
    mutable std::mutex mutex_;
    std::optional<UserTrackingData> data_;
};

}  // namespace BV
