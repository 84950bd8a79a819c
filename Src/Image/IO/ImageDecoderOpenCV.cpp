/*
 * Supplies the signatures and file name extensions by which the checks in Decoder can recognise
 * .hdr and .exr files. DecoderOpenCV itself answers false for both header and pixels and leaves
 * the header and the target untouched.
 */
#include "Src/Image/IO/internal/ImageDecoderOpenCV.h"

namespace BV::ImageIO {

bool DecoderOpenCV::readHeader(HeaderInfo&) { return false; }
bool DecoderOpenCV::readData(GPUUploadableImage* target) { return readPixels(targetOf(target)); }

bool DecoderOpenCV::readPixels(const DecodeTarget&) { return false; }

std::unique_ptr<Decoder> DecoderHDR::newInstance() const { return std::make_unique<DecoderHDR>(); }

const std::vector<std::uint8_t>& DecoderHDR::getFormatSignature() const {
    // The ten characters are compared without a terminating zero, so shorter input does not match.
    static const std::vector<std::uint8_t> SIGNATURE = {'#', '?', 'R', 'A', 'D', 'I', 'A', 'N', 'C', 'E'};
    return SIGNATURE;
}

const std::vector<std::string>& DecoderHDR::getFileNameExtensions() const {
    static const std::vector<std::string> EXTENSIONS = {"hdr"};
    return EXTENSIONS;
}

std::unique_ptr<Decoder> DecoderEXR::newInstance() const { return std::make_unique<DecoderEXR>(); }

const std::vector<std::uint8_t>& DecoderEXR::getFormatSignature() const {
    // Bytes stand in file order, as the check compares them one by one.
    static const std::vector<std::uint8_t> SIGNATURE = {0x76, 0x2F, 0x31, 0x01};
    return SIGNATURE;
}

const std::vector<std::string>& DecoderEXR::getFileNameExtensions() const {
    static const std::vector<std::string> EXTENSIONS = {"exr"};
    return EXTENSIONS;
}

}  // namespace BV::ImageIO
