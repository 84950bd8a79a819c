/*
 * Unpacks containers holding ETC1 or ETC2 blocks. readHeader parses the fixed-size header, checks
 * that the payload can hold the whole picture and records the block format, payload offset,
 * payload size and route; readPixels relies on all four, so it has to come second. The route
 * depends on acceptsFormat: either the blocks are copied unchanged into a compressed target, or
 * they are expanded on the CPU into tightly packed RGB or RGBA rows. Both steps take their input
 * from sourceBytes_ when it is filled and from the file source otherwise.
 */
#include "Src/Image/IO/internal/ImageDecoderPVR.h"

#include <cstring>

#include "Src/Image/ImageGPUCompressed.h"
#include "Src/Image/Formats/ColorSpace.h"

namespace BV::ImageIO {

namespace {

namespace PvrPixelFormat {
constexpr std::uint32_t ETC1 = 6;
constexpr std::uint32_t ETC2_RGB = 22;
constexpr std::uint32_t ETC2_RGBA = 23;
constexpr std::uint32_t ETC2_RGB_A1 = 24;
}  // namespace PvrPixelFormat

constexpr std::uint32_t PVR_SRGB = 1;
constexpr std::uint32_t PVR_MIPMAPS_IN_PICTURE = 0xFFFFFFFFu;

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters:
// 16 00 00 00 (hex) gives 22, ETC2_RGB. Each byte is widened before its shift because shifting a
// promoted int left by 24 could run into the sign bit.
std::uint32_t readLE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Size of one 4x4 block. Only the formats with a separate EAC alpha block need 16 bytes;
// punch-through alpha fits in the same 8 bytes as plain RGB.
std::uint64_t blockBytesOf(ImageCompressedFormat format) {
    return format == ImageCompressedFormat::ETC2_RGBA8_EAC || format == ImageCompressedFormat::ETC2_SRGB8_ALPHA8_EAC
               ? 16
               : 8;
}

}  // namespace

std::unique_ptr<Decoder> DecoderPVR::newInstance() const { return std::make_unique<DecoderPVR>(); }

const std::vector<std::uint8_t>& DecoderPVR::getFormatSignature() const {
    // The fourth byte is the number 3, not the character '3'.
    static const std::vector<std::uint8_t> SIGNATURE = {'P', 'V', 'R', 0x03};
    return SIGNATURE;
}

const std::vector<std::string>& DecoderPVR::getFileNameExtensions() const {
    static const std::vector<std::string> EXTENSIONS = {"pvr"};
    return EXTENSIONS;
}

// Virtual so that a subclass can settle the GPU or CPU route without asking the graphics system.
bool DecoderPVR::acceptsFormat(ImageCompressedFormat format) const {
    return ImageGPUCompressed::supportGPUTextureFormat(format);
}

// Reads compressedFormat_, so the answer is Undefined until readHeader has stored a format.
// readHeader reports this value and readPixels compares the target with it, which keeps the two in
// step. The sRGB variants map to the same plain colour spaces as the linear ones.
ColorSpace DecoderPVR::toColorSpace() const {
    switch (compressedFormat_) {
        case ImageCompressedFormat::ETC1_RGB8:
        case ImageCompressedFormat::ETC2_RGB8:
        case ImageCompressedFormat::ETC2_SRGB8: return ColorSpace::RGB;
        case ImageCompressedFormat::ETC2_RGB8_PUNCHTHROUGH_ALPHA1:
        case ImageCompressedFormat::ETC2_SRGB8_PUNCHTHROUGH_ALPHA1:
        case ImageCompressedFormat::ETC2_RGBA8_EAC:
        case ImageCompressedFormat::ETC2_SRGB8_ALPHA8_EAC: return ColorSpace::RGBA;
        default: return ColorSpace::Undefined;
    }
}

bool DecoderPVR::readHeader(HeaderInfo& header) {
    std::uint8_t bytes[HEADER_SIZE];
    std::uint64_t totalSize = 0;
    if (!sourceBytes_.empty()) {
        totalSize = sourceBytes_.size();
        if (totalSize < HEADER_SIZE)
            return false;
        std::memcpy(bytes, sourceBytes_.data(), HEADER_SIZE);
    } else {
        IO::IInputFile* file = openFileSource();
        if (file == nullptr)
            return false;
        totalSize = file->getSize();
        file->seekFromStart(0);
        if (totalSize < HEADER_SIZE || file->read(bytes, HEADER_SIZE) != HEADER_SIZE)
            return false;
    }
    // The variable-length metadata sits between the header and the blocks, so its size decides
    // where the payload starts.
    const std::uint64_t metadataSize = readLE32(bytes + 48);
    // totalSize is at least HEADER_SIZE here, so this subtraction cannot wrap, and the check keeps
    // the next one from wrapping too. With 1000 bytes after the header and 200 of metadata, 800
    // are left for blocks.
    if (metadataSize > totalSize - HEADER_SIZE)
        return false;
    pvrDataSize_ = totalSize - HEADER_SIZE - metadataSize;
    pvrDataOffset_ = HEADER_SIZE + metadataSize;

    const std::uint32_t pixelFormat = readLE32(bytes + 8);
    const bool srgb = readLE32(bytes + 16) == PVR_SRGB;
    ImageCompressedFormat format = ImageCompressedFormat::None;
    SourceFormat sourceFormat = SourceFormat::Etc2;
    switch (pixelFormat) {
        case PvrPixelFormat::ETC1:
            // ETC1 data is valid ETC2 RGB data.
            if (acceptsFormat(ImageCompressedFormat::ETC1_RGB8)) {
                format = ImageCompressedFormat::ETC1_RGB8;
                sourceFormat = SourceFormat::Etc1;
            } else {
                // Also taken when the GPU accepts neither format: the CPU route then expands the
                // ETC1 data with the ETC2 decompressor.
                format = ImageCompressedFormat::ETC2_RGB8;
            }
            break;
        case PvrPixelFormat::ETC2_RGB:
            format = srgb ? ImageCompressedFormat::ETC2_SRGB8 : ImageCompressedFormat::ETC2_RGB8;
            break;
        case PvrPixelFormat::ETC2_RGBA:
            format = srgb ? ImageCompressedFormat::ETC2_SRGB8_ALPHA8_EAC : ImageCompressedFormat::ETC2_RGBA8_EAC;
            break;
        case PvrPixelFormat::ETC2_RGB_A1:
            format = srgb ? ImageCompressedFormat::ETC2_SRGB8_PUNCHTHROUGH_ALPHA1
                          : ImageCompressedFormat::ETC2_RGB8_PUNCHTHROUGH_ALPHA1;
            break;
        // Rejecting other formats here means that blockBytesOf and the code below never see None.
        default: return false;
    }

    // Height is stored before width.
    const std::uint32_t height = readLE32(bytes + 24);
    const std::uint32_t width = readLE32(bytes + 28);
    // The data must hold every block of the picture: uploads and sub-image
    // copies read that many bytes.
    const std::uint64_t blocks =
        ((static_cast<std::uint64_t>(width) + 3) / 4) * ((static_cast<std::uint64_t>(height) + 3) / 4);
    // Dividing the payload avoids an overflow that multiplying the blocks could cause: the largest
    // sizes give 2^60 blocks, and 2^60 x 16 wraps to 0 in 64 bits. A 5x5 picture rounds up to 2x2
    // blocks, so at 8 bytes each it needs a payload of 32.
    if (blocks > pvrDataSize_ / blockBytesOf(format))
        return false;

    // Stored only after the checks have passed, and before toColorSpace() below, which reads it.
    compressedFormat_ = format;
    header.width = width;
    header.height = height;
    header.sourceFormat = sourceFormat;
    if (readLE32(bytes + 44) == PVR_MIPMAPS_IN_PICTURE)
        header.metadata["mipmaps"] = "true";
    // Remembered so that readPixels follows the same route that the header announced.
    gpuPath_ = acceptsFormat(format);
    if (gpuPath_) {
        header.format = format;
        // The whole payload counts, which can be more than the blocks of the first picture.
        header.dataSize = pvrDataSize_;
    } else {
        header.format = toColorSpace();
        // Zero makes the loader work out the image size from the colour space instead.
        header.dataSize = 0;
    }
    return true;
}

bool DecoderPVR::readData(GPUUploadableImage* target) { return readPixels(targetOf(target)); }

bool DecoderPVR::readPixels(const DecodeTarget& target) {
    // The format is None before a header was read and again after a finished CPU decode.
    if (compressedFormat_ == ImageCompressedFormat::None || target.data == nullptr)
        return false;
    if (gpuPath_) {
        if (!target.compressed || target.dataSize < pvrDataSize_)
            return false;
        if (!sourceBytes_.empty()) {
            std::memcpy(target.data, sourceBytes_.data() + pvrDataOffset_, pvrDataSize_);
            return true;
        }
        IO::IInputFile* file = openFileSource();
        if (file == nullptr)
            return false;
        file->seekFromStart(pvrDataOffset_);
        return file->read(target.data, pvrDataSize_) == pvrDataSize_;
    }

    // decompress is given no row stride, so padded rows cannot be honoured: an RGB target 10
    // pixels wide must have exactly 30 bytes per row, and 32 is refused.
    if (target.compressed || target.colorSpace != toColorSpace() ||
        target.bytesPerRow != static_cast<std::size_t>(target.width) * bytesPerPixelOfColorSpace(target.colorSpace))
        return false;
    // Points either into sourceBytes_ or into fileBlocks, which therefore has to live until
    // decompress returns.
    const std::uint8_t* blocks = nullptr;
    std::vector<std::uint8_t> fileBlocks;
    if (!sourceBytes_.empty()) {
        blocks = sourceBytes_.data() + pvrDataOffset_;
    } else {
        IO::IInputFile* file = openFileSource();
        if (file == nullptr)
            return false;
        fileBlocks.assign(pvrDataSize_, 0);
        file->seekFromStart(pvrDataOffset_);
        if (file->read(fileBlocks.data(), pvrDataSize_) != pvrDataSize_)
            return false;
        blocks = fileBlocks.data();
    }
    auto decompressor = ImageGPUCompressed::getInstance(compressedFormat_);
    if (!decompressor || !decompressor->decompress(blocks, pvrDataSize_, target.data, target.width, target.height))
        return false;
    // Makes the CPU route one-shot: another readPixels fails until readHeader runs again. The GPU
    // route keeps the format and can be repeated.
    compressedFormat_ = ImageCompressedFormat::None;
    return true;
}

}  // namespace BV::ImageIO
