/*
 * Uploads a picture into an existing GL texture in two steps: the shared part binds the texture
 * and sets its sampling state, then a virtual call sends the pixels or compressed blocks. With
 * mipmaps, both variants find level 0 below the band of smaller levels and cut each level out of
 * that band into a scratch buffer. GL state is shared, so the failure helpers here unbind the
 * texture before they throw. GL errors are gathered after the upload and turned into exceptions.
 */
#include "Src/OpenGL/TextureLoading/GPUTextureUploader.h"

#include <epoxy/gl.h>

#include <cstring>
#include <utility>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Common/StringBuilder.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/ImageGPUCompressed.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/OpenGL/OpenGLCaps.h"
#include "Src/Image/Formats/ColorSpace.h"

namespace BV {

namespace {

// A power of two shares no bit with its predecessor: 8 & 7 is 0, while 6 & 5 is 4. Zero and
// negative values are ruled out first.
bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

void requirePowerOfTwo(int width, int height) {
    if (!isPowerOfTwo(width) || !isPowerOfTwo(height)) {
        glBindTexture(GL_TEXTURE_2D, 0);
        throw Exception("Texture with mipmaps should have power of two size");
    }
}

[[noreturn]] void pictureTooSmall() {
    glBindTexture(GL_TEXTURE_2D, 0);
    throw Exception("Texture picture is smaller than its size and mipmap levels");
}

}  // namespace

GPUTextureUploader::~GPUTextureUploader() = default;

std::unique_ptr<GPUTextureUploader> GPUTextureUploader::createInstance(const GPUUploadableImage& image) {
    if (image.isImageBase())
        return std::make_unique<GPUBaseTextureUploader>();
    return std::make_unique<GPUCompressedTextureUploader>();
}

void GPUTextureUploader::uploadToGPU(std::uint32_t texture, int width, int height, int mipmapLevels,
                                     const GPUUploadableImage& image) const {
    // The mask returned here is ignored; the one fetched after the upload decides whether to
    // throw.
    OpenGL::checkErrors();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL's default minifying filter needs a complete mipmap chain; a linear one lets a texture
    // with level 0 alone be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Rows may have any byte length: 5 RGB pixels take 15 bytes, and with GL's default alignment
    // of 4 it would step 16 bytes per row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    uploadDataInternal(texture, width, height, mipmapLevels, image);
    glBindTexture(GL_TEXTURE_2D, 0);
    const std::uint32_t errors = OpenGL::checkErrors();
    if (errors == 0)
        return;
    Common::StringBuilder message;
    message << "GPUTextureUploader uploadToGPU size {" << width << ", " << height << "}\n";
    generateErrorString(message, {}, __FILE__, __LINE__, errors);
    // Several errors may be set in the mask; out of memory takes precedence so that callers can
    // catch it by type.
    if (errors & OpenGL::errorBit(GL_OUT_OF_MEMORY))
        throw OutOfOpenGlMemoryException(std::move(message).str());
    throw DiorelOpenGLException(std::move(message).str());
}

void GPUBaseTextureUploader::uploadDataInternal(std::uint32_t texture, int width, int height, int mipmapLevels,
                                                const GPUUploadableImage& image) const {
    const ImageBase* picture = image.imageBase();
    if (picture == nullptr || picture->data == nullptr)
        pictureTooSmall();
    const int b = bytesPerPixelOfColorSpace(picture->colorSpace);
    const std::size_t stride = static_cast<std::size_t>(picture->bytesPerRow);
    // A 256 x 256 texture with mipmaps has a band of 128 rows, so its picture must be at least 384
    // rows high.
    const int bandRows = mipmapLevels > 0 ? height / 2 : 0;
    // The picture must hold level 0 below the band at the image's own stride.
    if (width <= 0 || height <= 0 || picture->width < width || picture->height < height + bandRows ||
        stride < static_cast<std::size_t>(width) * b)
        pictureTooSmall();
    const unsigned flags = OpenGL::UploadFlags::ALREADY_BOUND;
    if (mipmapLevels == 0) {
        OpenGL::uploadTexture2DData(texture, flags, width, height, picture->colorSpace,
                                    OpenGL::TextureDataType::UnsignedByte, picture->data, 0, 0, 0);
        return;
    }
    requirePowerOfTwo(width, height);
    // GL counts the row length in pixels, not bytes: a stride of 1088 bytes at 4 bytes per pixel
    // is 272, even if only 256 are uploaded.
    if (stride != static_cast<std::size_t>(width) * b)
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride / b));
    OpenGL::uploadTexture2DData(texture, flags, width, height, picture->colorSpace,
                                OpenGL::TextureDataType::UnsignedByte, picture->data + bandRows * stride, 0, 0, 0);
    // The row length is global GL state, and the levels below are sent from tightly packed memory,
    // so it goes back to 0, meaning "same as the width".
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);

    // Sized for level 1, the largest one in the band; the smaller levels reuse it.
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(width / 2) * (height / 2) * b, 0);
    int w = width / 2, h = height / 2;
    std::size_t columnBytes = 0;
    int row = 0;
    for (int level = 1; level <= mipmapLevels; ++level) {
        // Tested before the copy, which would otherwise read outside the band or past the end of a
        // row.
        if (row + h > bandRows || columnBytes + static_cast<std::size_t>(w) * b > stride)
            pictureTooSmall();
        for (int y = 0; y < h; ++y)
            std::memcpy(scratch.data() + static_cast<std::size_t>(y) * w * b,
                        picture->data + static_cast<std::size_t>(row + y) * stride + columnBytes,
                        static_cast<std::size_t>(w) * b);
        OpenGL::uploadTexture2DData(texture, flags, w, h, picture->colorSpace, OpenGL::TextureDataType::UnsignedByte,
                                    scratch.data(), 0, 0, level);
        // The next level starts to the right of this one and half this height lower, which keeps
        // the bottoms aligned. For 256 x 256, level 1 is at column 0, row 0, level 2 at 128, 64
        // and level 3 at 192, 96; each ends at row 128.
        columnBytes += static_cast<std::size_t>(w) * b;
        row += h / 2;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

void GPUCompressedTextureUploader::uploadDataInternal(std::uint32_t texture, int width, int height, int mipmapLevels,
                                                      const GPUUploadableImage& image) const {
    const ImageGPUCompressed* picture = image.compressed();
    if (picture == nullptr || picture->getDataPtr() == nullptr || width <= 0 || height <= 0)
        pictureTooSmall();
    const ImageCompressedFormat format = picture->getCompressedFormat();
    const std::uint8_t* data = picture->getDataPtr();
    const std::uint64_t size = picture->getDataSize();
    const unsigned flags = OpenGL::UploadFlags::ALREADY_BOUND;
    if (mipmapLevels == 0) {
        // Exactly the level's blocks: GL refuses any other size, and files may
        // carry more data (further levels) after them.
        const std::uint64_t levelBytes = picture->getDataSize(width, height);
        if (size < levelBytes)
            pictureTooSmall();
        OpenGL::uploadCompressedTexture2DData(texture, flags, width, height, format, data, static_cast<int>(levelBytes),
                                              0);
        return;
    }
    // Every block of the W x (H + H/2) picture must be in the data: the level
    // copies below read block rows out of it.
    const int pictureHeight = height + height / 2;
    // Also the offset of level 0, whose blocks follow those of the band.
    const std::uint64_t bandBytes = picture->getDataSize(width, height / 2);
    const std::uint64_t levelZeroBytes = picture->getDataSize(width, height);
    // Sizes in whole blocks need not add up: with 4 x 4 blocks and a height of 2, band and level 0
    // take a block row each, but the 3-row picture takes only one. Hence both conditions.
    if (size < picture->getDataSize(width, pictureHeight) || size < bandBytes + levelZeroBytes)
        pictureTooSmall();
    requirePowerOfTwo(width, height);
    // Tells GL that the chain ends here, so the texture is complete without the levels down to 1 x
    // 1.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, mipmapLevels);
    OpenGL::uploadCompressedTexture2DData(texture, flags, width, height, format, data + bandBytes,
                                          static_cast<int>(levelZeroBytes), 0);

    std::vector<std::uint8_t> scratch(picture->getDataSize(width / 2, height / 2), 0);
    int w = width / 2, h = height / 2, column = 0, row = 0;
    for (int level = 1; level <= mipmapLevels; ++level) {
        // The buffer is reused, so clearing it keeps blocks of the previous level out of this one.
        std::fill(scratch.begin(), scratch.end(), 0);
        if (!picture->copySubImageData(scratch.data(), data, width, pictureHeight, column, row, w, h))
            pictureTooSmall();
        // The size passed is that of this level, not of the scratch buffer, which only level 1
        // fills.
        OpenGL::uploadCompressedTexture2DData(texture, flags, w, h, format, scratch.data(),
                                              static_cast<int>(picture->getDataSize(w, h)), level);
        // Position in pixels, moved as in the plain uploader: right by the width, down by half the
        // height.
        column += w;
        row += h / 2;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

}  // namespace BV
