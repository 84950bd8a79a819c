#pragma once
// The tracker interface. A tracker is identified by one requirement bit and
// fills the part of the frame's tracking data that belongs to that bit. A
// tracker reports failure by throwing from track.

#include "Src/Image/Formats/ColorSpaceTypes.h"
#include "Src/Tracking/Parameters/ImageTrackingParameters.h"
#include "Src/Tracking/TrackingRequirements.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>

namespace BV {
class CameraInfo;
class TextureBase;
class ImageObjC;
class AnalyticsManager;
class PlatformTrackingDelegate;
struct Timestamp;
class TrackingData;
struct TrackingParameters;
struct TrackingRequestInfo;
}  // namespace BV

namespace BV::Tracking {

class DeviceDependentResourceManager;
struct TrackerOptions;

using ColorSpaceSet = ImageTrackingParameters::ColorSpaces;

namespace TrackerDefaults {
constexpr std::uint32_t RESOLUTION_AREA = 230400;
}  // namespace TrackerDefaults

class BaseTracker {
public:
    // The most camera pixels the tracker wants.
    virtual std::uint32_t getSupportedResolutionArea(const TrackingParameters& parameters) const;
    virtual const ColorSpaceSet& getSupportedColorspaces(const TrackingParameters& parameters) const;
    // True posts track to the shared worker pool; false runs it on the tracking thread.
    // (canRunInParallel to the machine-learning trackers' code.)
    virtual bool shouldRunAsync() const { return false; }
    virtual void setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate>) {}
    virtual void startTracking() {}
    virtual void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                       const TrackingParameters& parameters);
    // The form the graph runner calls. Trackers that need the previous
    // frame's results override it; the base ignores the previous data.
    virtual void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, const TrackingData* previous,
                       TrackingData* current, const TrackingParameters& parameters);
    virtual void restartTracking(const TrackingRequestInfo&) {}
    virtual void endTracking() {}
    virtual void setAnalyticsManager(std::shared_ptr<AnalyticsManager>) {}
    virtual void setDeviceDependentResourceManager(const std::shared_ptr<DeviceDependentResourceManager>&) {}
    // The trackers whose results this one reads; by default it runs after the
    // camera information has been written.
    virtual TrackingRequirements getDependencies() const { return TrackingRequirement::CAMERA_INFO; }
    // Trackers that must run first when they take part, without being created for it.
    // (getAdditionalDependencies to the machine-learning trackers' code.)
    virtual TrackingRequirements getOptionalDependencies() const { return getDependencies(); }
    virtual ~BaseTracker() = default;

    static std::uint32_t getDefaultSupportedResolutionArea() { return TrackerDefaults::RESOLUTION_AREA; }
    // Grayscale, RGBY and RGBA; one process-wide set.
    static const ColorSpaceSet& getDefaultSupportedColorspaces();
    // Load synchronously when loading is most urgent or a photo or thumbnail is being recorded.
    static bool shouldLoadSync(const TrackerOptions& options);
};

// A tracker whose data comes from outside the tracker set (recorded data,
// stereo depth); owned elsewhere and registered by weak reference.
class DataProvider : public BaseTracker {
public:
    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    TrackingRequirements getDependencies() const override { return 0; }

    // The bits the provider can supply for the frame at `timestamp`.
    virtual TrackingRequirements getSupportedTrackingTypes(const Timestamp& timestamp,
                                                           const TrackingParameters* parameters) = 0;
    virtual void provideTrackingData(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                                     const TrackingParameters& parameters) = 0;
};

}  // namespace BV::Tracking
