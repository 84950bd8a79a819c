#pragma once
// What the histogram tracker and its visualiser hold and publish only as a brightness or a
// drawing, for their tests.

#include "Src/Tracking/ImageHistogram/BVImageHistogram.h"
#include "Src/Tracking/ImageHistogram/Histogram.h"

#include <memory>

namespace BV {

struct HistogramInspection {
    // The counts of the tracker's last frame.
    static const std::shared_ptr<HistogramCPU>& histogram(const BVImageHistogram& tracker);
    // The size x size RGBA picture of the last visualize.
    static std::shared_ptr<TextureOpenGL> histogramTexture(const Histogram& histogram);
};

}  // namespace BV
