#pragma once
// The segmentation tracker (requirement 0x20000): for every system key of the tracking
// parameters it keeps one of the vision package's segmentation systems (SystemCache), made
// from the key's model folder through the engine's resource files, feeds it the upright frame
// at its input size in BGR and grey, and writes one mask per requested label into the
// frame's segmentation data. When the lens asks for platform masks the platform tracking
// delegate fills their part of the record.

#include <memory>

#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Threading {
class ThreadPool;
}

namespace BV::Tracking::Segmentation {

namespace SegmentationTrackerConstants {
constexpr int CATALYST_DISABLED_EVENT = 11;
constexpr int CATALYST_ENABLED_EVENT = 12;
}  // namespace SegmentationTrackerConstants

class TrackerImpl;

class Tracker final : public BaseTracker {
public:
    // Systems are created on the shared worker pool of priority 2.
    explicit Tracker(const TrackingParameters& parameters);
    ~Tracker() override;

    const ColorSpaceSet& getSupportedColorspaces(const TrackingParameters& parameters) const override;
    bool shouldRunAsync() const override { return true; }
    void setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate> delegate) override;
    // Exceptions of a system's update or of the frame conversion leave track; masks of
    // earlier keys of the frame stay.
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, const TrackingData* previous,
               TrackingData* current, const TrackingParameters& parameters) override;
    void endTracking() override;
    void setAnalyticsManager(std::shared_ptr<AnalyticsManager> manager) override;
    // After the device-motion tracker when it runs.
    TrackingRequirements getOptionalDependencies() const override;

private:
    friend struct TrackerInspection;
    Tracker(const TrackingParameters& parameters, std::shared_ptr<Threading::ThreadPool> pool);
    std::unique_ptr<TrackerImpl> impl_;
};

}  // namespace BV::Tracking::Segmentation
