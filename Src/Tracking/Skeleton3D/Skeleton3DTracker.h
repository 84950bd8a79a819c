#pragma once
// The 3D skeleton tracker (requirement 0x40000000): the host platform tracks 3D
// body joints, and this tracker names them after the lens's skeleton of
// "sk3d_config.json". Every frame publishes the configured neutral skeleton,
// the host's skeletons (none without a delegate) and the support state.
// A configuration that cannot be read is logged once; the tracker goes on with
// an empty neutral skeleton.

#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/TrackerRecords.h"

#include <memory>

namespace BV::Tracking::Skeleton3D {

class Tracker final : public BaseTracker {
public:
    explicit Tracker(const TrackingParameters& parameters);
    ~Tracker() override;

    void setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate> delegate) override;
    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    void endTracking() override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::weak_ptr<PlatformTrackingDelegate> platformDelegate_;
};

}  // namespace BV::Tracking::Skeleton3D
