#pragma once
// Fills the frame's image data for the trackers that run after it: the stereo
// texture read back into a CPU image when a tracker needs the stereo image (read
// once and kept in single-frame mode), and a camera texture when one is asked for.
// Runs on the tracking thread with its GL context current.

#include "Src/Tracking/BaseTracker.h"

#include <memory>

namespace BV {
class TextureReader;
}

namespace BV::Tracking {

class ImageTracker : public BaseTracker {
public:
    static std::shared_ptr<BaseTracker> createTracker(const TrackingParameters& parameters);

    // The parameters are not read.
    explicit ImageTracker(const TrackingParameters& parameters);
    ~ImageTracker() override;

    // Whatever the other trackers ask for: the image tracker never narrows the fold.
    std::uint32_t getSupportedResolutionArea(const TrackingParameters& parameters) const override;
    const ColorSpaceSet& getSupportedColorspaces(const TrackingParameters& parameters) const override;

    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;

private:
    // The image and the texture are not read.
    void computeStereoImageIfRequired(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData& data,
                                      const TrackingParameters& parameters);
    void generateCameraTextureIfRequired(const ImageObjC* image, std::shared_ptr<TextureBase> texture,
                                         TrackingData& data, const TrackingParameters& parameters);

    std::unique_ptr<TextureReader> reader_;
    std::shared_ptr<ImageObjC> keptStereoImage_;  // single-frame mode only
};

}  // namespace BV::Tracking
