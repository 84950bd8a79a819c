#pragma once
// The histogram of a CPU image sampled on the histogram's fixed grid: every
// frame gives width x height samples whatever its resolution.

#include "Src/Tracking/ImageHistogram/Histogram.h"

#include <memory>

namespace BV {

class ImageObjC;
class TextureBase;

class HistogramCPU : public Histogram {
public:
    HistogramCPU(std::uint32_t size, std::uint32_t width, std::uint32_t height);

    // Clears, samples and accumulates. A one-byte image counts its byte as all
    // three colours. False (and the bins left cleared) for an image it cannot
    // read: none, empty, or a colour space without three colour bytes or luma.
    // The texture is not read.
    virtual bool compute(const ImageObjC* image, std::shared_ptr<TextureBase> texture);
};

}  // namespace BV
