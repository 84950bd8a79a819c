#pragma once
// PNG (libpng) and JPEG (libjpeg-turbo) writing of 8-bit pixel rows.

#include <cstddef>
#include <string>

namespace BV::ImageFileWriter {

// How the bytes of one pixel are laid out.
enum class PixelOrder { Gray, RGB, BGR, RGBA, BGRA, ARGB };

struct Pixels {
    const unsigned char* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    PixelOrder order = PixelOrder::RGB;
};

// compressionLevel 0-9. False (logged) when the file cannot be written.
bool writePng(const std::string& path, const Pixels& pixels, int compressionLevel);
// quality 0-100; alpha is dropped.
bool writeJpeg(const std::string& path, const Pixels& pixels, int quality);

}  // namespace BV::ImageFileWriter
