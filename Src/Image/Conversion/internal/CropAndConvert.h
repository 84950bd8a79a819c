#pragma once
// Cuts a window out of an oriented camera frame and converts it to a target
// colour space in one pass, without intermediate images. The window is given
// in the coordinates of the frame turned and mirrored by the transform.

#include "Src/Common/RectTransform.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <cstdint>

namespace BV::ImageConvertations {

struct AdditionalInfo {
    // Where Cb sits in each interleaved chroma pair: 0 for Cb, Cr; 1 for Cr, Cb.
    std::int32_t cbOffset = 0;
};

// A new zero-filled image of width x height in `target` (the caller owns it):
// the source copied for the same colour space, Grayscale or YCbCr to RGBA,
// RGBA, BGRA or YCbCr to RY; other sources for RGBA or RY stay all zero.
// Null for any other target, and for a window outside the oriented frame.
ImageObjC* cropAndConvertImageToColorspace(const ImageObjC* source, int x, int y, int width, int height,
                                           const AdditionalInfo& info, ColorSpace target, RectTransform transform);

}  // namespace BV::ImageConvertations
