#pragma once
// The CPU image the engine passes between its parts (engine signatures call it
// BV::Image): an ImageBase that can also wrap a system pixel buffer without
// copying and writes PNG and JPEG files the way the system image writer does
// (exact lower-case extensions, quality as a 0..1 lossy-compression factor).

#include "Src/Image/BVImageBase.h"

typedef struct CVPixelBufferImpl* CVPixelBufferRef;

namespace cv {
class Mat;
}

namespace BV {

class ImageObjC : public ImageBase {
public:
    enum class DataOwnershipTransferType : std::int32_t { Copy = 0, Share = 1, CopyAndRelease = 2 };

    ImageObjC() = default;
    ImageObjC(unsigned char* pixels, int width, int height, std::uint64_t bytesPerRow, ColorSpace colorSpace,
              Deallocator deallocator, unsigned char* additionalData = nullptr, std::uint64_t additionalDataSize = 0)
        : ImageBase(pixels, width, height, bytesPerRow, colorSpace, std::move(deallocator), additionalData,
                    additionalDataSize) {}
    ImageObjC(int width, int height, ColorSpace colorSpace, bool zero) : ImageBase(width, height, colorSpace, zero) {}
    ImageObjC(const std::string& path, bool forceRGB, bool decipher) : ImageBase(path, forceRGB, decipher) {}
    ImageObjC(const ImageBase& source, int x, int y, int width, int height, bool clamp, Deallocator deallocator)
        : ImageBase(source, x, y, width, height, clamp, std::move(deallocator)) {}
    ImageObjC(ImageObjC&& other) noexcept = default;
    ImageObjC& operator=(ImageObjC&& other) noexcept = default;
    // Wraps a pixel buffer: retained and base-address locked until the pixels
    // are released. Plane -1 is the whole buffer.
    ImageObjC(CVPixelBufferRef pixelBuffer, bool readOnly, int plane);
    // Reads the texture into an owned buffer of its size.
    ImageObjC(IReadableTexture* texture, ColorSpace colorSpace, bool readOnly);
    // An owned copy of an 8-bit matrix of 1 to 4 channels in the engine's order: one or two
    // channels become RGB or RGBA grey (the second channel the alpha), BGR and BGRA become
    // RGB and RGBA. An empty matrix logs "Null image data" and gives an image without pixels;
    // other matrices throw.
    explicit ImageObjC(const cv::Mat& mat);

    void initialize(CVPixelBufferRef pixelBuffer, bool readOnly, ColorSpace colorSpace, int plane);
    using ImageBase::initialize;
    // Copies the row's last real pixel into the spare 4-byte pixels of each row.
    void fillLastPixels();

    ImageObjC* clone(bool keepStride) const override;
    void loadFromTexture(IReadableTexture* texture, ColorSpace colorSpace, bool readOnly) override;
    void loadFromTextureInternal(IReadableTexture* texture, ColorSpace colorSpace, bool allocate, bool readOnly);
    // "jpg"/"jpeg"/"png" exactly; other extensions throw "Unsupported image extension".
    bool saveToFile(const std::string& path, CompressionQuality::QualityLevel quality) override;
    void saveToGallery(bool) {}

    // The lossy-compression factor of a level; throws "Invalid compression quality level".
    static float lossyQualityOf(CompressionQuality::QualityLevel quality);
};

using Image = ImageObjC;

}  // namespace BV
