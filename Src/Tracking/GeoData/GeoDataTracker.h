#pragma once
// Copies the geo data (weather, venue) the host last delivered into every frame
// (bit 0x100000), once it is available. Each new delegate is asked once.

#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/HostDelegates.h"

#include <memory>

namespace BV {

class GeoDataTracker : public GeoDataManager, public Tracking::BaseTracker {
public:
    explicit GeoDataTracker(const TrackingParameters& parameters);
    ~GeoDataTracker() override;

    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    void setDelegate(const std::weak_ptr<GeoDataTrackerDelegate>& delegate);
    // On the tracking thread, as every host answer.
    void setGeoData(GeoTrackingData data) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV
