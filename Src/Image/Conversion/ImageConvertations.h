#pragma once
// Pixel conversions between the engine's CPU images: colour spaces, quarter
// turns, mirrors and resizing. Every function writes into a destination the
// caller has made with the right size and colour space; none allocates it, and
// row strides are honoured on both sides. A destination that does not fit a
// colour conversion is left as it is.

#include "Src/Common/RectTransform.h"
#include "Src/Image/BVImageBase.h"

namespace BV::ImageConvertations {

// YCbCr whose chroma rows follow the luma rows -> RGB (video-range BT.601, as
// OpenCV's NV12 conversion); the chroma argument is not read.
void convertNV12ImageToRGB(const ImageBase& source, ImageBase& destination, const ImageBase* chroma = nullptr);
// Two-plane 4:2:0 (luma + interleaved Cb, Cr) -> RGBA with the full-range
// BT.601 matrix, alpha 255. A null chroma is the luma image's additional plane.
void convertNV12ImageToRGBA(const ImageBase& luma, ImageBase& destination, const ImageBase* chroma = nullptr);
void convertBGRAImageToRGBA(const ImageBase& source, ImageBase& destination);
// RGB -> one channel of 1.5 x height rows: luma, then V, then U.
void convertRGBImageToNV12(const ImageBase& source, ImageBase& destination, const ImageBase* chroma = nullptr);
void convertRGBAImageToGrayscale(const ImageBase& source, ImageBase& destination);
void convertRGBImageToRGBA(const ImageBase& source, ImageBase& destination);
void convertRGBAImageToRGB(const ImageBase& source, ImageBase& destination);
void convertRGBImageToGrayscale(const ImageBase& source, ImageBase& destination);
void convertBGRAImageToGrayscale(const ImageBase& source, ImageBase& destination);
void convertBGRImageToGrayscale(const ImageBase& source, ImageBase& destination);
void convertGrayscaleImageToRGB(const ImageBase& source, ImageBase& destination);
void convertGrayscaleImageToRGBA(const ImageBase& source, ImageBase& destination);

// Clockwise quarter turns of the transform (mirror bits ignored); zero turns
// leave the destination untouched. The destination has the turned size.
void rotateImage(const ImageBase& source, ImageBase& destination, RectTransform transform);
// Left-right when the x flip bit is set, otherwise top-bottom.
void mirrorImage(const ImageBase& source, ImageBase& destination, RectTransform transform);
// Scales to the destination's size; high quality averages when shrinking and
// uses Lanczos when growing, otherwise bilinear.
void resizeImage(const ImageBase& source, ImageBase& destination, bool highQuality);

}  // namespace BV::ImageConvertations
