#pragma once
// The brightness of the camera image: a 256-bin histogram of pixel means
// sampled on an even 256 x 256 grid, its cumulative counts, the mean and the
// root mean square bin, and a brightness from 0.05 to 1.05.

#include "Src/Tracking/BaseTracker.h"

#include <cstdint>
#include <vector>

namespace BV {

class ImageBase;

namespace ImageHistogramConstants {
constexpr int BIN_COUNT = 256;
constexpr int GRID = 256;  // samples per row and per column
constexpr float BRIGHTNESS_CEILING = 0.7f;
constexpr float BRIGHTNESS_FLOOR = 0.05f;
}  // namespace ImageHistogramConstants

class BVImageHistogram final : public Tracking::BaseTracker {
public:
    using BaseTracker::track;
    // Leaves the data alone for a frame without an image or with a colour space it cannot read.
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;

    // The histogram members of `data` from `image`; false when the image cannot be read.
    static bool measure(const ImageBase& image, TrackingData& data);
};

}  // namespace BV
