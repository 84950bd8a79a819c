#pragma once
// EXR and Radiance HDR files: recognised by their signature, then refused.
// No reader for these formats exists on this platform.

#include "Src/Image/IO/ImageDecoder.h"

namespace BV::ImageIO {

class DecoderOpenCV : public Decoder {
public:
    bool readHeader(HeaderInfo& header) override;
    bool readData(GPUUploadableImage* target) override;
    bool readPixels(const DecodeTarget& target);
};

class DecoderHDR : public DecoderOpenCV {
public:
    std::unique_ptr<Decoder> newInstance() const override;
    const std::vector<std::uint8_t>& getFormatSignature() const override;
    const std::vector<std::string>& getFileNameExtensions() const override;
};

class DecoderEXR : public DecoderOpenCV {
public:
    std::unique_ptr<Decoder> newInstance() const override;
    const std::vector<std::uint8_t>& getFormatSignature() const override;
    const std::vector<std::string>& getFileNameExtensions() const override;
};

}  // namespace BV::ImageIO
