#pragma once
// The image decoders: each reads one encoded image from one source, first its
// header (size, pixel format, text metadata), then its pixels into a target
// that the image loader allocated from that header. Decoders report failure
// by returning false and never throw.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/Common/IO/InputFile.h"
#include "Src/Common/Variant.h"
#include "Src/Image/Formats/ColorSpaceTypes.h"
#include "Src/Image/Formats/ImageCompressedFormat.h"

namespace BV {
class GPUUploadableImage;
}

namespace BV::ImageIO {

enum class SourceFormat : std::int32_t { Unset = 0, Png = 1, Jpeg = 2, Etc1 = 4, Etc2 = 5, WebP = 6 };

// The memory a decoder writes: a plain image's rows, or a compressed image's
// block buffer (then bytesPerRow is 0 and dataSize the buffer's length).
struct DecodeTarget {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    ColorSpace colorSpace = ColorSpace::Undefined;
    bool compressed = false;
    std::uint64_t dataSize = 0;
};

class Decoder {
public:
    using PixelFormat = Common::Variant<ColorSpace, ImageCompressedFormat>;

    struct HeaderInfo {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        // Bytes that stay compressed and are copied unchanged; 0 for decoded images.
        std::uint64_t dataSize = 0;
        SourceFormat sourceFormat = SourceFormat::Unset;
        PixelFormat format = ColorSpace::Undefined;
        std::unordered_map<std::string, std::string> metadata;
    };

    Decoder() = default;
    virtual ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // A decoder of the same class in its default state.
    virtual std::unique_ptr<Decoder> newInstance() const = 0;
    virtual bool readHeader(HeaderInfo& header) = 0;
    // Decodes into the image the loader made from the header.
    virtual bool readData(GPUUploadableImage* target) = 0;

    virtual const std::vector<std::uint8_t>& getFormatSignature() const;
    // True when bytes begin with the signature (an empty signature matches anything).
    virtual bool checkFormatSignature(const std::vector<std::uint8_t>& bytes) const;
    virtual const std::vector<std::string>& getFileNameExtensions() const;
    // Compares the lowercased text after the last "." of the final path component.
    virtual bool checkFileNameExtension(const std::string& fileName) const;

    // Sources, by precedence: memory bytes (when not empty), the file, the path.
    // The decoder owns the stream; null only clears the file source.
    bool setDataSource(FILE* stream);
    void setDataSource(std::unique_ptr<IO::IInputFile> file);
    void setDataSource(std::vector<std::uint8_t> bytes);
    void setDataSourcePath(std::string path);

    bool forceRGB = false;

protected:
    // The memory of the loader's image that the decoders write (each decoder's
    // readPixels); no memory for a missing image.
    static DecodeTarget targetOf(GPUUploadableImage* target);
    // The file source, opening the path first when only a path is set; null
    // when there is no source.
    IO::IInputFile* openFileSource();
    void releaseFileSource() { sourceFile_.reset(); }

    std::vector<std::uint8_t> sourceBytes_;
    std::string sourcePath_;
    std::unique_ptr<IO::IInputFile> sourceFile_;
};

}  // namespace BV::ImageIO
