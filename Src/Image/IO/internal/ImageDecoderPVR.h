#pragma once
// PVR (version 3) files with ETC1/ETC2 payloads. The header read decides
// whether the blocks stay compressed (the context samples the format) or are
// decoded on the CPU into an RGB or RGBA image.

#include "Src/Image/IO/ImageDecoder.h"

namespace BV::ImageIO {

class DecoderPVR : public Decoder {
public:
    static constexpr std::size_t HEADER_SIZE = 52;

    std::unique_ptr<Decoder> newInstance() const override;
    bool readHeader(HeaderInfo& header) override;
    bool readData(GPUUploadableImage* target) override;
    // Decodes once: a CPU decompression consumes the chosen format.
    bool readPixels(const DecodeTarget& target);
    const std::vector<std::uint8_t>& getFormatSignature() const override;
    const std::vector<std::string>& getFileNameExtensions() const override;

    ColorSpace toColorSpace() const;
    ImageCompressedFormat getCompressedFormat() const { return compressedFormat_; }

protected:
    // Whether the current context takes the format as it is.
    virtual bool acceptsFormat(ImageCompressedFormat format) const;

private:
    bool gpuPath_ = false;
    std::uint64_t pvrDataSize_ = 0;
    std::uint64_t pvrDataOffset_ = 0;
    ImageCompressedFormat compressedFormat_ = ImageCompressedFormat::None;
};

}  // namespace BV::ImageIO
