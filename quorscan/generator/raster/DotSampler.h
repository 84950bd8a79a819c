#pragma once
// Reads a rendered code's dots back: every dot position of the generator's
// variant, sampled at its centre in the generator's geometry (dark = dot).

#include <vector>

#include "quorscan/generator/QuorcodeGenerator.h"
#include "quorscan/generator/raster/SvgRaster.h"

namespace quorscan::raster {

// The bit list in dot-map order; a pixel is dark below mid-grey luminance.
// Positions outside the image read as no dot.
std::vector<bool> sampleDots(const RgbaImage& image, const generator::QuorcodeGenerator& generator);

}  // namespace quorscan::raster
