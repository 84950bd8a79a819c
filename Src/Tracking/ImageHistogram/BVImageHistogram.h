#pragma once
// The brightness of the camera image (requirement 0x10): the intensity
// histogram of 256 bins sampled on an even 256 x 256 grid, its cumulative
// counts, the average and root mean square bin, and a brightness from 0.05 to
// 1.05, published into the tracking data every frame.

#include "Src/Tracking/BaseTracker.h"

#include <cstdint>
#include <memory>

namespace BV {

class HistogramCPU;

namespace ImageHistogramConstants {
constexpr std::uint32_t BIN_COUNT = 256;
constexpr std::uint32_t GRID = 256;  // samples per row and per column
constexpr float BRIGHTNESS_CEILING = 0.7f;
constexpr float BRIGHTNESS_FLOOR = 0.05f;
}  // namespace ImageHistogramConstants

class BVImageHistogram final : public Tracking::BaseTracker {
public:
    // The parameters are not read. Needs a current GL context (the histogram's visualiser).
    explicit BVImageHistogram(const TrackingParameters& parameters);
    ~BVImageHistogram() override;

    using BaseTracker::track;
    // Leaves the data alone for a frame without an image or with a colour space it cannot read.
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;

    bool isGPU() const { return gpu_; }

private:
    friend struct HistogramInspection;

    std::shared_ptr<HistogramCPU> histogram_;
    bool gpu_ = false;
};

}  // namespace BV
