#pragma once
// SVG text to pixels with librsvg: the document drawn over a given background
// at its own width and height (in pixels).

#include <cstdint>
#include <string>
#include <vector>

namespace quorscan::raster {

struct RgbaImage {
    int width = 0;
    int height = 0;
    // Straight (not premultiplied) RGBA, row-major, no padding.
    std::vector<std::uint8_t> pixels;

    const std::uint8_t* at(int x, int y) const { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// Throws std::runtime_error with librsvg's message when the text is no SVG document.
RgbaImage rasteriseSvg(const std::string& svg, std::uint32_t backgroundArgb = 0xFFFFFFFFu);
// Writes the image as PNG; false when the file cannot be written.
bool writePng(const RgbaImage& image, const std::string& path);
// Reads a PNG written by writePng (or any PNG cairo reads); empty image on failure.
RgbaImage readPng(const std::string& path);

}  // namespace quorscan::raster
