/*
 * Chooses a decoder by comparing the leading bytes with a shared list of prototypes, then gives
 * that decoder the data source. readImage runs the full path: initImage reads the header, applies
 * the size limits and allocates a matching target, and readImageTo lets the decoder fill it. The
 * order matters because decoders keep state from the header step for the pixel step. Data that no
 * prototype recognises leaves decoder_ null, and initImage then throws.
 */
#include "Src/Image/IO/ImageLoader.h"

#include <cinttypes>
#include <mutex>

#include "Src/Common/Exceptions.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/StringFormat.h"
#include "Src/Common/Utils.h"
#include "Src/Encryption/Cryptor.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/IO/internal/ImageDecoderJPEG.h"
#include "Src/Image/IO/internal/ImageDecoderOpenCV.h"
#include "Src/Image/IO/internal/ImageDecoderPNG.h"
#include "Src/Image/IO/internal/ImageDecoderPVR.h"
#include "Src/Image/IO/internal/ImageDecoderWebP.h"
#include "Src/Image/ImageGPUCompressed.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Image/Formats/ColorSpace.h"

namespace BV::ImageIO {

namespace {

struct Registry {
    // Used only for matching signatures and making new decoders, so the prototypes stay unchanged
    // and can be shared between threads. Their order is the order of matching.
    std::vector<std::unique_ptr<Decoder>> prototypes;
    std::size_t sniffLength = 0;
};

// Built once, never destroyed: loaders on any thread read it.
const Registry& registry() {
    static const Registry* instance = [] {
        auto* r = new Registry;
        r->prototypes.push_back(std::make_unique<DecoderPNG>());
        r->prototypes.push_back(std::make_unique<DecoderJPEG>());
        r->prototypes.push_back(std::make_unique<DecoderHDR>());
        r->prototypes.push_back(std::make_unique<DecoderEXR>());
        r->prototypes.push_back(std::make_unique<DecoderPVR>());
        r->prototypes.push_back(std::make_unique<DecoderWebP>());
        for (const auto& prototype : r->prototypes)
            r->sniffLength = std::max(r->sniffLength, prototype->getFormatSignature().size());
        return r;
    }();
    return *instance;
}

// A decoder that reports dataSize, as the PVR one does for GPU blocks, is taken at its word;
// otherwise the size is width x height x bytes per pixel. The product is formed in 64 bits: 50000
// x 50000 x 4 is 10,000,000,000, too much for 32.
std::uint64_t headerImageBytes(const Decoder::HeaderInfo& header) {
    if (header.dataSize != 0)
        return header.dataSize;
    const auto* colorSpace = header.format.getIf<ColorSpace>();
    // An undefined colour space asserts and counts 0.
    const int channels = colorSpace != nullptr ? bytesPerPixelOfColorSpace(*colorSpace) : 0;
    return static_cast<std::uint64_t>(channels) * header.width * header.height;
}

}  // namespace

std::size_t Loader::sniffLength() { return registry().sniffLength; }

// The first prototype that matches wins and supplies a fresh decoder, so loaders share no decoding
// state.
void Loader::matchDecoder(const std::vector<std::uint8_t>& leadingBytes) {
    for (const auto& prototype : registry().prototypes)
        if (prototype->checkFormatSignature(leadingBytes)) {
            decoder_ = prototype->newInstance();
            return;
        }
}

Loader::Loader(const std::string& path, bool forceRGB, bool decipher) : forceRGB_(forceRGB) {
    registry();
    if (decipher) {
        bytes_ = Cryptor::cryptFileToMemory(path.c_str(), Cryptor::decrypt);
        // Must run before the move below, which gives the bytes to the decoder.
        matchDecoder(bytes_);
        if (decoder_)
            decoder_->setDataSource(std::move(bytes_));
    } else {
        FILE* stream = Utils::openResourceFile(path.c_str(), "rb");
        if (stream == nullptr) {
            if (brevantLogLevel & LogType::ERROR)
                BVLogF(true, LogType::ERROR, __FILE__, __func__, __LINE__, "CORE: ERROR File '%s' couldn't be opened\n",
                       path.c_str());
            throw FilterException("", 0, "File not found", path);
        }
        // Only the first few bytes are read here; the decoder gets the open stream and reads the
        // rest itself.
        matchDecoder(FileUtils::readFirstBytesOfFile(stream, sniffLength()));
        if (decoder_)
            decoder_->setDataSource(stream);
        else
            std::fclose(stream);
    }
    if (decoder_)
        decoder_->forceRGB = forceRGB_;
    else
        path_ = path;
}

Loader::Loader(std::unique_ptr<IO::IInputFile>&& file) {
    if (!file)
        return;
    std::vector<std::uint8_t> leading(sniffLength());
    // A file shorter than the longest signature yields fewer bytes; shrinking the buffer keeps its
    // zero padding out of the comparison.
    leading.resize(file->read(leading.data(), leading.size()));
    // Sniffing moved the read position, so it goes back to the start for the decoder or, without a
    // match, for the caller.
    file->rewind();
    matchDecoder(leading);
    if (decoder_) {
        decoder_->forceRGB = false;
        decoder_->setDataSource(std::move(file));
    }
}

Loader::Loader(FILE* stream) : Loader(std::make_unique<IO::StandardInputFile>(stream, std::string())) {}

Loader::Loader(std::vector<std::uint8_t>&& bytes) {
    registry();
    matchDecoder(bytes);
    if (decoder_)
        decoder_->setDataSource(std::move(bytes));
    else
        bytes_ = bytes;
}

Loader::~Loader() = default;

bool Loader::readImageHeader() {
    // Clears the values of an earlier read, so a failure cannot leave them visible.
    header_ = Decoder::HeaderInfo{};
    if (!decoder_ || !decoder_->readHeader(header_))
        return false;
    // Sizes are signed 32-bit from here on (images, textures, GL).
    if (header_.width > 0x7FFFFFFFu || header_.height > 0x7FFFFFFFu) {
        header_ = Decoder::HeaderInfo{};
        return false;
    }
    const std::uint64_t size = headerImageBytes(header_);
    // The limit itself is allowed: 5120 x 5120 RGBA is exactly 104857600 bytes and passes, while
    // one more column is refused.
    if (size > LoaderLimits::MAX_IMAGE_BYTES) {
        // Copied because header_ is cleared before the message is built.
        const std::uint32_t width = header_.width, height = header_.height;
        header_ = Decoder::HeaderInfo{};
        throw Exception(string_format("Image with w: %d, h: %d is over %llu bytes", static_cast<int>(width),
                                      static_cast<int>(height),
                                      static_cast<unsigned long long>(LoaderLimits::MAX_IMAGE_BYTES)));
    }
    return true;
}

// Reads the header again even if the caller already did, which also resets the decoder for the
// pixel step. The kind of format in the header decides between a compressed image and a system
// image.
GPUUploadableImage Loader::initImage() {
    if (!decoder_)
        readFromOpenCV();
    if (!readImageHeader())
        throw Exception("Cannot read image header");
    if (const auto* format = header_.format.getIf<ImageCompressedFormat>()) {
        std::shared_ptr<ImageGPUCompressed> image = ImageGPUCompressed::getInstance(*format);
        if (!image)
            throw Exception("Cannot read image header");
        image->initialize(static_cast<int>(header_.width), static_cast<int>(header_.height), *format, header_.dataSize);
        return GPUUploadableImage(std::move(image));
    }
    if (const auto* colorSpace = header_.format.getIf<ColorSpace>()) {
        auto image = std::make_shared<ImageObjC>(static_cast<int>(header_.width), static_cast<int>(header_.height),
                                                 *colorSpace, false);
        return GPUUploadableImage(std::shared_ptr<ImageBase>(std::move(image)));
    }
    throw Exception("Bad variant visited");
}

bool Loader::readImageTo(GPUUploadableImage* target) {
    if (!decoder_)
        return true;
    if (decoder_->readData(target))
        return true;
    // Swaps a target that may be partly written for an empty 0 x 0 image, so no half-decoded
    // pixels reach the caller.
    if (target != nullptr)
        *target = GPUUploadableImage(std::make_shared<ImageBase>(0, 0, ColorSpace::RGBA, false));
    return false;
}

GPUUploadableImage Loader::readImage() {
    GPUUploadableImage image = initImage();
    if (!readImageTo(&image))
        throw Exception("Cannot read image data");
    return image;
}

// Reads the header on first use, recognised by its fields still being at their defaults. A failed
// read leaves them so, and the next call tries again. The size-limit exception can come out of
// here too.
Decoder::HeaderInfo Loader::getHeaderInfo() {
    if (header_.width == 0 && header_.height == 0 && header_.sourceFormat == SourceFormat::Unset &&
        header_.metadata.empty())
        readImageHeader();
    return header_;
}

void Loader::readFromOpenCV() { throw Exception("Wrong target OS for readFromOpenCV"); }

}  // namespace BV::ImageIO
