#pragma once
// The light tracker (requirement 0x4): a host whose platform delegate supports the
// requirement estimates the light itself, started, handed every frame and ended through
// the delegate. Otherwise, while the tracking parameters name a light model folder, each
// frame is turned upright, converted to BGR and handed to the vision package's light
// system, whose spherical harmonics and primary direction go into the tracking data.
// The system is made and its model ("light.dnn" in that folder) loaded on the first
// such frame, once; fields the system has no value for yet are left as they were.

#include <memory>
#include <string>

#include "Src/Tracking/BaseTracker.h"

namespace BV::Tracking::Light {

namespace LightTrackerConstants {
constexpr const char* MODEL_FILE_NAME = "light.dnn";
}  // namespace LightTrackerConstants

class Tracker final : public BaseTracker {
public:
    // The parameters are not read.
    explicit Tracker(const TrackingParameters& parameters);
    ~Tracker() override;

    void setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate> delegate) override;
    void startTracking() override;
    void endTracking() override;
    using BaseTracker::track;
    // Throws when the model cannot be loaded (once: later frames estimate nothing) and
    // for a frame whose colour space has no converter to RGBA.
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;

    struct Impl;

private:
    void estimate(const ImageObjC& image, TrackingData& data, const TrackingParameters& parameters);

    std::shared_ptr<PlatformTrackingDelegate> platformDelegate() const;

    std::unique_ptr<Impl> impl_;
    std::weak_ptr<PlatformTrackingDelegate> platformDelegate_;
};

}  // namespace BV::Tracking::Light
