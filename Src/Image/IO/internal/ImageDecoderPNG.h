#pragma once
// PNG decoder over libpng: 8-bit RGB, RGBA or grey output (16-bit samples
// reduced, palettes and low-depth grey expanded, tRNS turned into alpha).

#include <memory>
#include <string>

#include "Src/Image/IO/ImageDecoder.h"

namespace BV::ImageIO {

class DecoderPNG : public Decoder {
public:
    DecoderPNG();
    ~DecoderPNG() override;

    std::unique_ptr<Decoder> newInstance() const override;
    bool readHeader(HeaderInfo& header) override;
    bool readData(GPUUploadableImage* target) override;
    bool readPixels(const DecodeTarget& target);
    const std::vector<std::uint8_t>& getFormatSignature() const override;
    const std::vector<std::string>& getFileNameExtensions() const override;

    // Destroys the libpng state; with releaseSource also the file source.
    void close(bool releaseSource);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace BV::ImageIO
