#pragma once
// The engine's CPU image: 8-bit pixels with width, height, row stride and
// colour space, an optional second plane (the chroma of YCbCr), and a release
// callable that decides what happens to the pixels when the image lets go of
// them. Pixels are owned (defaultAllocator), borrowed from a caller (released
// through the caller's callable) or a view into another image (released by
// nobody). The image never copies borrowed pixels on its own.

#include "Src/Common/Base/Callable.h"
#include "Src/Common/Serialization/SceneSerializers.h"
#include "Src/Image/Formats/ColorSpaceTypes.h"
#include "Src/Image/IReadableTexture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace BV {

class ImageBase : public Diorel::Serialization::ISerializable {
public:
    using Deallocator = Common::Callable<void(unsigned char*)>;

    ImageBase();
    // Wraps the caller's memory; the callable becomes the deallocator.
    ImageBase(unsigned char* pixels, int width, int height, std::uint64_t bytesPerRow, ColorSpace colorSpace,
              Deallocator deallocator, unsigned char* additionalData = nullptr, std::uint64_t additionalDataSize = 0);
    // An owned buffer, zero-filled when `zero` is set.
    ImageBase(int width, int height, ColorSpace colorSpace, bool zero);
    // A view of a region of `source` (no copy). With `clamp` the region is cut
    // to the source; Grayscale and YCbCr regions are aligned to 2x2 blocks.
    ImageBase(const ImageBase& source, int x, int y, int width, int height, bool clamp, Deallocator deallocator);
    // The texture's size in `colorSpace`, read back from the texture.
    ImageBase(IReadableTexture* texture, ColorSpace colorSpace, bool flag);
    // The image file at `path` decoded through the image loader (Src/Image/IO);
    // the loader's exceptions propagate.
    ImageBase(const std::string& path, bool forceRGB, bool decipher);
    ImageBase(ImageBase&& other) noexcept;
    ImageBase& operator=(ImageBase&& other) noexcept;
    ImageBase(const ImageBase&) = delete;
    ImageBase& operator=(const ImageBase&) = delete;
    ~ImageBase() override;

    // The one place where an image gets new pixels. A null `pixels` allocates
    // width * bytesPerPixel * height (+ the additional plane) and installs
    // defaultDeallocator. The old pixels are released after the new ones exist.
    void initialize(int width, int height, ColorSpace colorSpace, unsigned char* pixels, std::uint64_t bytesPerRow,
                    Deallocator deallocator, unsigned char* additionalData, std::uint64_t additionalDataSize,
                    bool zero);
    // Only the colour space and bytes per pixel; stride and pixels stay.
    void setColorSpace(ColorSpace colorSpace);

    static unsigned char* defaultAllocator(std::size_t size);
    static void defaultDeallocator(unsigned char* pixels);
    static void doNothingDeallocator(unsigned char* pixels);

    // Hands the pixels to the deallocator once; the image is left without
    // pixels and with doNothingDeallocator, so nothing is released twice.
    void freeData();

    virtual void initClone(const ImageBase& source, bool keepStride);
    virtual ImageBase* clone(bool keepStride) const;
    // Copies the first plane of a source of the same size into this buffer.
    void cloneData(const ImageBase& source);

    // Reads the texture into the current pixels (size and colour space must match).
    void loadFromOpenGLTexture(IReadableTexture* texture);
    virtual void loadFromTexture(IReadableTexture* texture, ColorSpace colorSpace, bool flag);
    // Uploads into GL textures are the GL textures layer's (Src/OpenGL/Textures, GLTextureFiles).

    void flipVertically();
    void convertRGBtoRGBA();
    void convertRgbaToBgra();
    static bool addAlphaToColorBuffer(std::vector<unsigned char>& output, const unsigned char* pixels,
                                      ColorSpace& colorSpace, int width, int height, int alpha);
    // A view of the additional plane as an RY image of half the size.
    ImageBase imageFromAdditionalDataPlane() const;

    // The "ImageBase" block of scene data: size, colour space, stride and the first
    // plane's bytes, through the forms the scene core installs (installSceneSerializer).
    void read(Diorel::Serialization::IDeserializationContext* context) override;
    void write(Diorel::Serialization::ISerializationContext* context) override;
    static void installSceneSerializer(Serialization::SceneSerializer<ImageBase> serializer);

    // PNG or JPEG by the path's extension (any case). Throws "Unsupported image
    // extension" / "Invalid compression quality level"; false when writing fails.
    virtual bool saveToFile(const std::string& path, CompressionQuality::QualityLevel quality);

    static void copyDataPreservingBytesPerRow(unsigned char* destination, const unsigned char* source,
                                              std::size_t destinationBytesPerRow, std::size_t sourceBytesPerRow,
                                              std::size_t rows);

    bool hasData() const { return data != nullptr; }
    std::size_t firstPlaneSize() const {
        return static_cast<std::size_t>(bytesPerRow) * static_cast<std::size_t>(height);
    }

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t bytesPerRow = 0;
    std::int32_t bytesPerPixel = 0;
    ColorSpace colorSpace = ColorSpace::Undefined;
    unsigned char* data = nullptr;
    unsigned char* additionalData = nullptr;
    std::uint64_t additionalDataSize = 0;
    Deallocator deallocator;

protected:
    void releasePixels();
};

}  // namespace BV
