#pragma once
// JPEG decoder over libjpeg-turbo: 8-bit RGB or grey output; COM markers
// become metadata ("key: value", or "key" alone meaning "true").

#include <memory>
#include <string>

#include "Src/Image/IO/ImageDecoder.h"

namespace BV::ImageIO {

class DecoderJPEG : public Decoder {
public:
    DecoderJPEG();
    ~DecoderJPEG() override;

    std::unique_ptr<Decoder> newInstance() const override;
    bool readHeader(HeaderInfo& header) override;
    bool readData(GPUUploadableImage* target) override;
    // Decodes once: the decompressor and the file source are released afterwards.
    bool readPixels(const DecodeTarget& target);
    const std::vector<std::uint8_t>& getFormatSignature() const override;
    const std::vector<std::string>& getFileNameExtensions() const override;

    void close(bool releaseSource);

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Splits one comment into its metadata pair (exposed for tests).
std::pair<std::string, std::string> jpegCommentToMetadata(const std::string& comment);

}  // namespace BV::ImageIO
