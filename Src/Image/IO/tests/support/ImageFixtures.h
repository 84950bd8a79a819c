#pragma once
// Test images made with the libraries' own encoders and a PVR byte builder.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace BV::ImageIO::Testing {

using Bytes = std::vector<std::uint8_t>;

struct PngSpec {
    int width = 4;
    int height = 3;
    int colorType = 2;  // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bitDepth = 8;
    // A tRNS chunk: palette images get `paletteAlpha` for their first entries, grey and RGB
    // images make the colour of pixel (0, 0) transparent.
    bool withTrns = false;
    std::vector<std::uint8_t> paletteAlpha = {7};
    bool interlaced = false;
    std::vector<std::pair<std::string, std::string>> texts;
};
// Sample s of pixel (x, y), channel c is (x * 40 + y * 7 + c * 50) masked to
// the bit depth; palette images use index (x + y) % 4 of a fixed palette.
PngSpec pngSpec(int width, int height, int colorType, int bitDepth, bool withTrns = false, bool interlaced = false,
                std::vector<std::pair<std::string, std::string>> texts = {});
Bytes makePng(const PngSpec& spec);
std::uint8_t pngSample(const PngSpec& spec, int x, int y, int channel);

// Signature, IHDR, an empty IDAT and IEND: enough for a header read of any size.
Bytes makePngHeaderOnly(std::uint32_t width, std::uint32_t height, int colorType);

// Baseline JPEG of 1 or 3 components with the given COM markers.
Bytes makeJpeg(int width, int height, int components, const std::vector<std::string>& comments = {});

// Lossless WebP; pixel (x, y) is (x * 30, y * 30, 90, alpha ? 100 + x : 255).
Bytes makeWebp(int width, int height, bool alpha);

struct PvrSpec {
    std::uint32_t pixelFormat = 22;  // 6 ETC1, 22 ETC2 RGB, 23 ETC2 RGBA, 24 ETC2 RGB A1
    std::uint32_t colourSpace = 0;   // 1 sRGB
    std::uint32_t width = 8;
    std::uint32_t height = 8;
    std::uint32_t mipmapCount = 1;
    std::uint32_t metadataSize = 0;
    Bytes blocks;  // the texture data after the metadata
};
Bytes makePvr(const PvrSpec& spec);

// Deterministic pseudo-random bytes (for block data).
Bytes randomBytes(std::size_t count, std::uint32_t seed);

}  // namespace BV::ImageIO::Testing
