/*
 * Holds one block of ETC-compressed data and does the size arithmetic for it in units of 4x4 pixel
 * blocks. getInstance picks the class for a format, initialize gives it memory for the caller to
 * fill, and the destructor or the next initialize releases it. The classes differ in bytes per
 * block and in the decoder they call; row lengths, data sizes and rectangle copies all derive from
 * getBlockSize.
 */
#include "Src/Image/ImageGPUCompressed.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "Src/Common/Exceptions.h"
#include "Src/Common/Performance/PerformanceMonitor.h"
#include "Src/Image/DecompressorETC.h"
#include "Src/Image/Formats/GPUCompressedFormats.h"

namespace BV {

ImageGPUCompressed::~ImageGPUCompressed() { freeData(); }

// ETC1 shares the ETC2 RGB class because ETC2 decoders also read ETC1 blocks. The sRGB formats
// share their linear partners' classes, as the block layout is the same; the new image does not
// record the format until initialize is called.
std::unique_ptr<ImageGPUCompressed> ImageGPUCompressed::getInstance(ImageCompressedFormat format) {
    switch (format) {
        case ImageCompressedFormat::ETC1_RGB8:
        case ImageCompressedFormat::ETC2_RGB8:
        case ImageCompressedFormat::ETC2_SRGB8: return std::make_unique<ImageETC2_RGB>();
        case ImageCompressedFormat::ETC2_RGB8_PUNCHTHROUGH_ALPHA1:
        case ImageCompressedFormat::ETC2_SRGB8_PUNCHTHROUGH_ALPHA1: return std::make_unique<ImageETC2_RGB_A1>();
        case ImageCompressedFormat::ETC2_RGBA8_EAC:
        case ImageCompressedFormat::ETC2_SRGB8_ALPHA8_EAC: return std::make_unique<ImageETC2_RGBA>();
        default: return nullptr;
    }
}

bool ImageGPUCompressed::supportGPUTextureFormat(ImageCompressedFormat format) {
    const auto value = static_cast<std::int32_t>(format);
    if (value < 0 || value > 6)
        return false;
    return ImageFormats::gpuTakesCompressedFormat(format);
}

// The new block is allocated before the old one is freed, so a throw leaves the image as it was. A
// dataSize of 0 leaves the data pointer null.
void ImageGPUCompressed::initialize(int width, int height, ImageCompressedFormat format, std::uint64_t dataSize) {
    std::uint8_t* block = nullptr;
    if (dataSize > 0) {
        block = static_cast<std::uint8_t*>(std::malloc(dataSize));
        if (block == nullptr)
            throw OutOfMemoryException("Compressed image data");
    }
    freeData();
    width_ = width;
    height_ = height;
    compressedFormat_ = format;
    data_ = block;
    dataSize_ = dataSize;
    if (block != nullptr)
        PerformanceMonitor::instance().onHeapMemoryAllocated(block, static_cast<std::int32_t>(dataSize));
}

void ImageGPUCompressed::freeData() {
    if (data_ != nullptr) {
        // Reported before the free, while malloc cannot yet hand the same address to someone else.
        PerformanceMonitor::instance().onHeapMemoryReleased(data_);
        std::free(data_);
    }
    // Makes a second call, such as the destructor's after an explicit freeData, do nothing.
    data_ = nullptr;
}

int ImageETC::getMipmapLevels(int width, int height) const {
    const int smaller = width < height ? width : height;
    if (smaller <= 0)
        return -3;
    // This is log2 of the smaller side, rounded down, minus 2 for the 4-pixel block. 64x16 gives 5
    // - 1 - 2 = 2, the level where 16 has shrunk to 4. Sides below 4 give negative results.
    return static_cast<int>(std::bit_width(static_cast<unsigned>(smaller))) - 1 - 2;
}

// Length of one row of blocks, not of pixels. A width of 10 rounds up to 3 blocks: 24 bytes at 8
// per block, 48 at 16.
int ImageETC::getBytesPerRow(int width) const { return ((width + 3) >> 2) * getBlockSize(); }

// Partly covered blocks count in full: 10x6 at 8 bytes per block is 2 rows of 24, so 48 bytes.
std::uint64_t ImageETC::getDataSize(int width, int height) const {
    const int rows = (height + 3) >> 2;
    if (width < 0 || rows < 0)
        return 0;
    return static_cast<std::uint64_t>(getBytesPerRow(width)) * static_cast<std::uint64_t>(rows);
}

bool ImageETC::copySubImageData(std::uint8_t* destination, const std::uint8_t* source, int sourceWidth,
                                int sourceHeight, int x, int y, int width, int height) const {
    if (height < 4)
        return true;
    // The rectangle must lie inside the source's blocks: the level layout comes
    // from the file, and a stray rectangle would read past the data.
    if (x < 0 || y < 0 || width < 0 || sourceWidth < 0 || sourceHeight < 0 || destination == nullptr ||
        source == nullptr)
        return false;
    // Block positions in 64 bits, so neither the rounding nor the sums below can overflow. In a
    // 16x16 source, x 4, y 8, width 8 and height 8 give column 1, row 2 and 2 columns, which fits
    // the 4x4 blocks.
    const std::int64_t firstColumn = (static_cast<std::int64_t>(x) + 3) >> 2;
    const std::int64_t firstRow = (static_cast<std::int64_t>(y) + 3) >> 2;
    const std::int64_t columns = (static_cast<std::int64_t>(width) + 3) >> 2;
    if (firstColumn + columns > ((static_cast<std::int64_t>(sourceWidth) + 3) >> 2) ||
        firstRow + height / 4 > ((static_cast<std::int64_t>(sourceHeight) + 3) >> 2))
        return false;
    // The data size of an image y pixels tall is the offset of the first wanted block row. In the
    // example above, with 8-byte blocks, that is 64 + 8 = 72; each row copies 16 bytes and the
    // source moves on by 32.
    const std::uint8_t* from = source + getDataSize(sourceWidth, y) + getBytesPerRow(x);
    const std::size_t rowBytes = static_cast<std::size_t>(getBytesPerRow(width));
    const std::size_t sourceStride = static_cast<std::size_t>(getBytesPerRow(sourceWidth));
    for (int row = 0; row < height / 4; ++row) {
        std::memcpy(destination, from, rowBytes);
        destination += rowBytes;
        from += sourceStride;
    }
    return true;
}

bool ImageETC2_RGB::decompress(const std::uint8_t* source, std::size_t size, std::uint8_t* destination, int width,
                               int height) const {
    return DecompressorETC::decompressETC2_RGB(source, size, destination, width, height);
}

// Blocks are 8 bytes here as in ImageETC2_RGB, so the data size cannot tell the two apart; the
// class chosen by getInstance decides which decoder reads them.
bool ImageETC2_RGB_A1::decompress(const std::uint8_t* source, std::size_t size, std::uint8_t* destination, int width,
                                  int height) const {
    return DecompressorETC::decompressETC2_RGB_A1(source, size, destination, width, height);
}

bool ImageETC2_RGBA::decompress(const std::uint8_t* source, std::size_t size, std::uint8_t* destination, int width,
                                int height) const {
    return DecompressorETC::decompressETC2_RGBA(source, size, destination, width, height);
}

}  // namespace BV
