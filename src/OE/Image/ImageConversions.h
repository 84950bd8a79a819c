#pragma once
// Camera format conversions (full-range BT.601 with NV12 chroma), quarter
// turns, blur, gradients and integral images. Destinations are allocated by
// the caller; a size that does not fit throws std::invalid_argument.

#include <vector>

#include "src/OE/Common/Rect.h"
#include "src/OE/Image/Image.h"

namespace OE {

// Cover (2 * chroma width) x (2 * chroma height) pixels.
void YUVtoRGBA(const Image<unsigned char, 1>& y, const Image<unsigned char, 2>& uv, Image<unsigned char, 4>& rgba);
void RGBAtoYUV(const Image<unsigned char, 4>& rgba, Image<unsigned char, 1>& y, Image<unsigned char, 2>& uv);
// Over the destination's size.
void RGBA8toMono8(const Image<unsigned char, 4>& rgba, Image<unsigned char, 1>& grey);
void Mono8ToRGBA8(const Image<unsigned char, 1>& grey, Image<unsigned char, 4>& rgba);

// Clockwise, half and counter-clockwise turns.
void ImageRotate90(const Image<unsigned char, 4>& source, Image<unsigned char, 4>& destination);
void ImageRotate180(const Image<unsigned char, 4>& source, Image<unsigned char, 4>& destination);
void ImageRotate270(const Image<unsigned char, 4>& source, Image<unsigned char, 4>& destination);

// Central differences without the division by 2; pixels outside count as 0.
void ImageGradient(const Image<unsigned char, 1>& source, Image<float, 1>& gx, Image<float, 1>& gy);
// The same over a rectangle that keeps one pixel from every edge (or is the
// whole image); output (j, i) is source (rect.x + j, rect.y + i).
void ImageGradient(const Image<unsigned char, 1>& source, const Rect& rect, Image<float, 1>& gx, Image<float, 1>& gy);

// Separable (1, 4, 6, 4, 1) / 16 with repeated borders; each pass truncates.
void ImageGaussianBlur(const Image<unsigned char, 1>& source, Image<unsigned char, 1>& destination);
// The same with the horizontal pass written into `horizontal`, kept by the caller
// between calls so a steady blur allocates nothing.
void ImageGaussianBlur(const Image<unsigned char, 1>& source, Image<unsigned char, 1>& destination,
                       std::vector<unsigned char>& horizontalPass);

// Inclusive sums, no extra zero row or column.
void IntegralImage(const Image<unsigned char, 1>& source, Image<unsigned int, 1>& output);

}  // namespace OE
