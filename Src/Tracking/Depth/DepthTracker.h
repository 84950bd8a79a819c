#pragma once
// The tracker of the depth requirement: gives every frame a depth map from
// the source the lens's depth parameters choose (the platform, a neural
// model or the stereo image) in the depth slot of the frame's camera.

#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/Depth/ModelDepthProvider.h"
#include "Src/Tracking/Depth/StereoDepthProvider.h"

#include <memory>

namespace BV::Tracking::Depth {

// Where the model and stereo sources get their engines.
struct DepthSources {
    DepthModelCreator model = visionDepthModelCreator();
    Stereo::ExtractorCreator stereo = Stereo::coreSystemCreator();
};

class Tracker final : public BaseTracker {
public:
    explicit Tracker(const TrackingParameters& parameters, DepthSources sources = {});
    ~Tracker() override;

    // {RGBY} for the model source, the default set otherwise.
    const ColorSpaceSet& getSupportedColorspaces(const TrackingParameters& parameters) const override;
    void setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate> delegate) override;
    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    // Releases the providers and stops the platform's depth when it was started.
    void endTracking() override;
    // The image tracker provides the stereo image first.
    TrackingRequirements getDependencies() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV::Tracking::Depth
