#pragma once
// The tracker of the world-tracking requirement bit: runs one SLAM
// implementation chosen by the lens's tracker type (the own surface tracker,
// the platform's world tracking over it, or the platform alone) on the frame's
// luminance, and keeps post-capture runs to the own tracker without outside restarts.

#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/Parameters/SLAMTrackerParameters.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace BV {

class SLAMBase;

class SLAMTracker : public Tracking::BaseTracker {
public:
    // The tracking parameters hold this section inline and sit in a lower
    // library, so the record is defined there.
    using Parameters = SLAMTrackerParameters;

    // The lens-visible names of the device-tracking component.
    enum class TrackerType : std::int32_t { Local = 0, Global = 1, GlobalOnly = 2 };
    enum class TrackingMode : std::int32_t { Ground = 0, Wall = 1, SixDof = 2, ThreeDof = 3, NoTracking = 4 };
    // The platform's own AR session as the platform reports it.
    enum class NativeARTrackingState : std::int32_t {
        Unsupported = 0,
        NotRunning = 1,
        NotAvailable = 2,
        Initializing = 3,
        Limited = 4,
        LimitedExcessiveMotion = 5,
        LimitedInsufficientFeatures = 6,
        LimitedRelocalizing = 7,
        Normal = 8,
    };
    // The names of the scene format and of scripts.
    static const std::map<std::string, TrackingMode>& trackingModeNames();

    explicit SLAMTracker(const TrackingParameters& parameters);
    ~SLAMTracker() override;

    void setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate> delegate) override;
    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    void restartTracking(const TrackingRequestInfo& request) override;
    // Runs after the device motion tracker when both take part.
    TrackingRequirements getOptionalDependencies() const override;

    // The running implementation, null before the first frame or restart.
    const SLAMBase* instance() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV
