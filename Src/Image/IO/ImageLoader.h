#pragma once
// The one entry through which the engine turns an encoded image into a
// GPUUploadableImage: picks the decoder whose signature the leading bytes
// carry (never the file name), reads the header, enforces the size limit,
// allocates the target (a system image or a compressed image) and decodes.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/IO/InputFile.h"
#include "Src/Image/GPUUploadableImage.h"
#include "Src/Image/IO/ImageDecoder.h"

namespace BV::ImageIO {

namespace LoaderLimits {
// Largest decoded (or compressed) image accepted: 100 MiB.
constexpr std::uint64_t MAX_IMAGE_BYTES = 104857600;
}  // namespace LoaderLimits

class Loader {
public:
    // Throws BV::FilterException ("File not found") when the path cannot be
    // opened; with decipher the cryptor's exceptions.
    Loader(const std::string& path, bool forceRGB, bool decipher);
    // Takes the file when a decoder matches; otherwise the caller keeps it.
    explicit Loader(std::unique_ptr<IO::IInputFile>&& file);
    // Owns the stream; without a match it is closed when construction ends.
    explicit Loader(FILE* stream);
    explicit Loader(std::vector<std::uint8_t>&& bytes);
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // Throws BV::Exception "Image with w: %d, h: %d is over %llu bytes".
    bool readImageHeader();
    GPUUploadableImage initImage();
    bool readImageTo(GPUUploadableImage* target);
    GPUUploadableImage readImage();
    Decoder::HeaderInfo getHeaderInfo();
    [[noreturn]] void readFromOpenCV();

    bool hasDecoder() const { return decoder_ != nullptr; }
    const Decoder* decoder() const { return decoder_.get(); }

    // The registry's longest signature: how many leading bytes are sniffed.
    static std::size_t sniffLength();

private:
    void matchDecoder(const std::vector<std::uint8_t>& leadingBytes);

    Decoder::HeaderInfo header_;
    std::unique_ptr<Decoder> decoder_;
    std::vector<std::uint8_t> bytes_;
    std::string path_;
    bool forceRGB_ = false;
};

}  // namespace BV::ImageIO
