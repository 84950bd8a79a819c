/*
 * Works out texture storage, mip chain lengths and the power-of-two test from what a back end's
 * getters report. Nothing is cached, so each call reflects the getters' current answers. The two
 * format tables are multiplied together in the memory sum, which handles block-compressed formats
 * separately.
 */
#include "Src/Common/Graphics/INativeTexture.h"

#include <algorithm>

namespace BV::Graphics {

// Only the product with componentCount is the texel size: RGBA8 gives 4 * 1, RGBA16UI 4 * 2.
// Unknown or out-of-range values give 0.
unsigned INativeTexture::bytesPerComponent(Format format) {
    static constexpr unsigned TABLE[] = {1, 2, 4, 1, 2, 4, 1, 1, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4};
    const auto value = static_cast<std::uint32_t>(format);
    return value >= 1 && value <= 21 ? TABLE[value - 1] : 0;
}

unsigned INativeTexture::componentCount(Format format) {
    static constexpr unsigned TABLE[] = {4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 2, 4, 2, 4};
    const auto value = static_cast<std::uint32_t>(format);
    return value >= 4 && value <= 19 ? TABLE[value - 4] : 1;
}

unsigned INativeTexture::memoryUsage() const {
    const auto format = static_cast<std::uint32_t>(getFormat());
    const std::uint64_t width = getWidth(), height = getHeight();
    std::uint64_t bytes;
    if (format >= 9 && format <= 15) {
        // Partial blocks count whole: 5x5 texels take 2 * 2 blocks, 32 bytes at 8 each.
        const std::uint64_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
        bytes = blocks * (format <= 13 ? 8 : 16);
    } else {
        bytes =
            static_cast<std::uint64_t>(bytesPerComponent(getFormat())) * componentCount(getFormat()) * width * height;
    }
    bytes *= getSamples();
    const auto mode = getMipmapMode();
    if (mode == MipmapMode::Mipmapped || mode == MipmapMode::MipmappedGenerated)
        bytes = bytes * 133 / 100;
    return static_cast<unsigned>(bytes);
}

bool INativeTexture::isSizePowerOfTwo() const {
    const unsigned width = getWidth(), height = getHeight();
    // Zero needs its own test, as 0 & (0 - 1) is also 0.
    return width != 0 && height != 0 && (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
}

unsigned INativeTexture::calculateMaxMipmapLevelCount(unsigned width, unsigned height, unsigned depth) {
    // The largest dimension decides: 8x2x1 halves three times, giving 4 levels.
    unsigned levels = 1;
    while (width > 1 || height > 1 || depth > 1) {
        ++levels;
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        depth = std::max(depth / 2, 1u);
    }
    return levels;
}

unsigned INativeTexture::calculateMaxMipmapLevelCount() const {
    return calculateMaxMipmapLevelCount(getWidth(), getHeight(), getDepth());
}

unsigned INativeTexture::calculateMipmapLevelCountByMipmapMode() const {
    switch (getMipmapMode()) {
        case MipmapMode::Mipmapped:
        case MipmapMode::MipmappedGenerated: return calculateMaxMipmapLevelCount();
        // Without a mipmap mode, a single-sampled texture still gets the full chain's count; a
        // multisampled one gets 1.
        case MipmapMode::None: return getSamples() <= 1 ? calculateMaxMipmapLevelCount() : 1;
        default: return 1;
    }
}

}  // namespace BV::Graphics
