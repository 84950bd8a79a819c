#pragma once
// Pixel layout conversions between the camera (BGRA), the engine (RGBX/RGBA)
// and the virtual-camera output (packed RGB or BGR). Run once per frame: no
// allocation beyond a destination image whose size or format changes.

#include <QImage>

namespace VCam::ImageConversionUtils {

// Height rows of width BGRA pixels (rows `sourceBytesPerRow` apart) into tightly
// packed RGBX rows; the fourth byte is always 255.
void convertBGRAToRGBX(const unsigned char* source, int width, int height, int sourceBytesPerRow,
                       unsigned char* destination);
void convertRGBAToRGB(const unsigned char* source, int pixelCount, unsigned char* destination);
void convertRGBAToBGR(const unsigned char* source, int pixelCount, unsigned char* destination);
void convertRGBToBGR(unsigned char* pixels, int pixelCount);

// The destination becomes an RGB888 image (its bytes in B, G, R order for convertToBGR).
void convertToRGB(const QImage& source, QImage& destination);
void convertToBGR(const QImage& source, QImage& destination);
// Rows reversed in place.
void mirrorVertically(QImage& image);

}  // namespace VCam::ImageConversionUtils
