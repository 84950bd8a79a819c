/*
 * Decodes WebP images with libwebp's one-call functions, which need the complete encoded file in
 * memory. readHeader therefore loads a file source into sourceBytes_, and readPixels works from
 * that buffer alone, so it fails if nothing has filled it.
 */
#include "Src/Image/IO/internal/ImageDecoderWebP.h"

#include <webp/decode.h>

namespace BV::ImageIO {

std::unique_ptr<Decoder> DecoderWebP::newInstance() const { return std::make_unique<DecoderWebP>(); }

const std::vector<std::uint8_t>& DecoderWebP::getFormatSignature() const {
    // These four bytes open every RIFF container, WAV included, so a match is only a first guess;
    // WebPGetFeatures in readHeader turns the others down.
    static const std::vector<std::uint8_t> SIGNATURE = {'R', 'I', 'F', 'F'};
    return SIGNATURE;
}

const std::vector<std::string>& DecoderWebP::getFileNameExtensions() const {
    static const std::vector<std::string> EXTENSIONS = {"webp"};
    return EXTENSIONS;
}

bool DecoderWebP::readHeader(HeaderInfo& header) {
    if (sourceBytes_.empty()) {
        IO::IInputFile* file = openFileSource();
        if (file == nullptr)
            return false;
        file->readAll(sourceBytes_);
    }
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(sourceBytes_.data(), sourceBytes_.size(), &features) != VP8_STATUS_OK)
        return false;
    header.width = static_cast<std::uint32_t>(features.width);
    header.height = static_cast<std::uint32_t>(features.height);
    header.sourceFormat = SourceFormat::WebP;
    // With forceRGB an image with alpha is reported as RGB, which later selects the RGB decode
    // call and drops the alpha.
    header.format = (features.has_alpha && !forceRGB) ? ColorSpace::RGBA : ColorSpace::RGB;
    return true;
}

bool DecoderWebP::readData(GPUUploadableImage* target) { return readPixels(targetOf(target)); }

bool DecoderWebP::readPixels(const DecodeTarget& target) {
    if (target.compressed || target.data == nullptr || target.width <= 0 || target.height <= 0 || sourceBytes_.empty())
        return false;
    int width = 0, height = 0;
    // libwebp checks the buffer against stride x height, not against the
    // image's own size: a target of another size must not be decoded into.
    if (!WebPGetInfo(sourceBytes_.data(), sourceBytes_.size(), &width, &height) || width != target.width ||
        height != target.height)
        return false;
    const std::size_t size = target.bytesPerRow * static_cast<std::size_t>(target.height);
    const int stride = static_cast<int>(target.bytesPerRow);
    // The target's colour space chooses the output layout. Only the two spaces that readHeader can
    // report are handled; others fail.
    if (target.colorSpace == ColorSpace::RGBA)
        return WebPDecodeRGBAInto(sourceBytes_.data(), sourceBytes_.size(), target.data, size, stride) != nullptr;
    if (target.colorSpace == ColorSpace::RGB)
        return WebPDecodeRGBInto(sourceBytes_.data(), sourceBytes_.size(), target.data, size, stride) != nullptr;
    return false;
}

}  // namespace BV::ImageIO
