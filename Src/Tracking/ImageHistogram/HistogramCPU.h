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

    // Clears, samples and accumulates the first three bytes of each sampled
    // pixel as red, green and blue, whatever the colour space; a grey or luma
    // image of one byte counts its byte as all three colours. False (and the
    // bins left cleared) for an image it cannot read: none, empty, or pixels of
    // fewer than three bytes that are neither grey nor luma. The texture is
    // not read.
    virtual bool compute(const ImageObjC* image, std::shared_ptr<TextureBase> texture);
};

}  // namespace BV
