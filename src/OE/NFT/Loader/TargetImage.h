#pragma once
// Brings a target image to its tracking size: halved while its smaller side
// is at least 1200 pixels, then, above 600, blurred and resampled so the
// smaller side is 600, and blurred once more in every case.

#include "src/OE/Image/Image.h"

namespace OE::NFT {

namespace TargetImageConstants {
constexpr int HALVE_FROM = 1200;
constexpr int TARGET_SIDE = 600;
}  // namespace TargetImageConstants

// Half size rounded up; each pixel the truncated mean of its 2 x 2 block, the
// last column or row of an odd size repeated.
Image<unsigned char, 1> HalveImage(const Image<unsigned char, 1>& image);
// Bilinear, pixel centres aligned, in single precision.
Image<unsigned char, 1> ResampleImage(const Image<unsigned char, 1>& image, int width, int height);
Image<unsigned char, 1> PrepareTargetImage(Image<unsigned char, 1> image);

}  // namespace OE::NFT
