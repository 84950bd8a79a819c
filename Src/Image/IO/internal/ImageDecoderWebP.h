#pragma once
// Still WebP decoder over libwebp: RGB or RGBA output.

#include "Src/Image/IO/ImageDecoder.h"

namespace BV::ImageIO {

class DecoderWebP : public Decoder {
public:
    std::unique_ptr<Decoder> newInstance() const override;
    bool readHeader(HeaderInfo& header) override;
    bool readData(GPUUploadableImage* target) override;
    bool readPixels(const DecodeTarget& target);
    const std::vector<std::uint8_t>& getFormatSignature() const override;
    const std::vector<std::string>& getFileNameExtensions() const override;
};

}  // namespace BV::ImageIO
