#pragma once
// Reads a texture file with its metadata, enforces the texture size limits,
// re-encodes HDR pictures, downscales when allowed, and uploads. Decoding
// (readData) touches no GL state and may run on a worker thread; uploadToGPU
// needs the GL context current. The static uploadToGPU is the one way a decoded
// picture becomes a GL texture, the render back end's image uploader included.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "Src/Common/IO/InputFile.h"
#include "Src/Image/GPUUploadableImage.h"
#include "Src/Image/IO/ImageLoader.h"
#include "Src/OpenGL/TextureLoading/GPUTextureUploader.h"

namespace BV {

namespace TextureLimits {
constexpr int MAX_TEXTURE_SIDE = 2048;
}  // namespace TextureLimits

class TextureLoader {
public:
    enum class DataFormat : std::int32_t { Standard2D = 0, Custom2DArray = 1, Custom3D = 2, CustomCubemap = 3 };

    TextureLoader(const std::string& path, bool forceRGB, bool decipher, bool allowDownscale);
    TextureLoader(std::unique_ptr<IO::IInputFile>&& file, bool allowDownscale);
    TextureLoader(FILE* stream, bool allowDownscale);
    ~TextureLoader();

    // Rows of plain pictures are reversed after decoding (compressed ones stay).
    void setFlipVertically(bool flip) { flipVertically_ = flip; }
    bool hasDecoder() const { return loader_->hasDecoder(); }
    // False when the pixels cannot be decoded.
    bool readData();
    // The picture read, through the static upload at the loader's size and mipmap
    // levels. A GL error left over from before throws first.
    std::uint32_t uploadToGPU() const;
    // The same upload without those two error checks and without clean-up: a
    // failure of the uploader itself still throws, and its name is not deleted.
    std::uint32_t uploadDataInternal() const;
    // A new 2D texture name each call, owned by the caller: linear filtering, edge
    // clamping and the picture's colour space, with levels 1 to mipmapLevels from the
    // picture's band (see GPUTextureUploader). The name is deleted again when the
    // upload throws. Leaves texture unit 0 active with nothing bound to its 2D target.
    static std::uint32_t uploadToGPU(const GPUUploadableImage& image, int width, int height, int mipmapLevels);

    DataFormat getDataFormat() const { return dataFormat_; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getDepth() const { return depth_; }
    int getLayerCount() const { return layerCount_; }
    int getMipLevels() const { return mipLevels_; }
    int getMipLevelCount() const { return mipLevels_; }
    const std::string& getPath() const { return fileName_; }
    bool isHdr() const { return hdr_; }
    const GPUUploadableImage& getImage() const { return image_; }

private:
    void readImage();
    void readAs2DImage();
    void readAsMultiplePlaneImage(DataFormat format);
    void downscale();
    static std::uint32_t uploadWith(const GPUTextureUploader& uploader, const GPUUploadableImage& image, int width,
                                    int height, int mipmapLevels);

    std::string fileName_;
    DataFormat dataFormat_ = DataFormat::Standard2D;
    std::unique_ptr<ImageIO::Loader> loader_;
    std::unique_ptr<GPUTextureUploader> uploader_;
    GPUUploadableImage image_;
    ImageIO::Decoder::HeaderInfo header_;
    int width_ = 0;
    int height_ = 0;
    int depth_ = 1;
    int layerCount_ = 1;
    int mipLevels_ = 0;
    bool allowDownscale_ = false;
    bool hdr_ = false;
    bool flipVertically_ = false;
};

}  // namespace BV
