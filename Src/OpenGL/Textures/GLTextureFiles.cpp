/*
 * Decodes an image file, or cuts a rectangle out of a CPU image, and uploads the pixels to a 2D
 * texture. The file loaders funnel into loadTextureAndGetUintSize, which decodes, creates the
 * texture name, uploads and then sets the final filtering; its variants convert or drop the size.
 * Uploads go through texture unit 0, leave it with no 2D texture bound, and change the pixel store
 * alignment of the current context.
 */
#include "Src/OpenGL/Textures/GLTextureFiles.h"
#include "Src/OpenGL/Textures/internal/GLTextureFiles.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Geometry/Glh.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/ImageLoading.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Image/Formats/ColorSpace.h"

#include <epoxy/gl.h>

#include <cstring>
#include <vector>

namespace BV::OpenGL {

namespace {

// The pixels to upload and their colour space, with the alpha rule applied.
const void* uploadPixels(const ImageBase& image, int alpha, std::vector<unsigned char>& expanded, ColorSpace& cs) {
    cs = image.colorSpace;
    // Only RGB and RGBA images are expanded, and only when an alpha is given; otherwise the
    // image's own pixels pass through. The expanded pointer looks into the caller's vector, so
    // that vector has to live until the upload is done.
    if (alpha != -1 && (cs == ColorSpace::RGB || cs == ColorSpace::RGBA) && image.data) {
        ImageBase::addAlphaToColorBuffer(expanded, image.data, cs, image.width, image.height, alpha);
        return expanded.data();
    }
    return image.data;
}

}  // namespace

unsigned loadImageToOpenGLTexture(const ImageBase& image, unsigned texture, bool update, bool linear, int alpha) {
    if (texture == 0)
        glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL's default minifying filter expects mipmaps, and a texture with a single level would be
    // incomplete under it, so a filter without mipmaps is set here.
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    noteTextureFilteringChanged(texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    std::vector<unsigned char> expanded;
    ColorSpace cs = image.colorSpace;
    const void* pixels = uploadPixels(image, alpha, expanded, cs);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // With GL's default alignment of 4, a row of five RGB pixels, 15 bytes long, would be read as
    // 16, and each following row would start one byte further off.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    try {
        uploadTexture2DData(texture, UploadFlags::ALREADY_BOUND | (update ? UploadFlags::UPDATE : 0u), image.width,
                            image.height, cs, TextureDataType::UnsignedByte, pixels, 0, 0, 0);
    } catch (...) {
        glBindTexture(GL_TEXTURE_2D, 0);
        throw;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// Fills one level of an existing texture and leaves its filters and wrapping alone. The image has
// the size of that level: level 1 of a 256 by 256 texture takes 128 by 128. Texture 0 is ignored
// here, not replaced by a new name.
void loadImageToOpenGLTextureMipmap(const ImageBase& image, unsigned texture, int level, int alpha) {
    if (texture == 0)
        return;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    std::vector<unsigned char> expanded;
    ColorSpace cs = image.colorSpace;
    const void* pixels = uploadPixels(image, alpha, expanded, cs);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    try {
        uploadTexture2DData(texture, UploadFlags::ALREADY_BOUND, image.width, image.height, cs,
                            TextureDataType::UnsignedByte, pixels, 0, 0, level);
    } catch (...) {
        glBindTexture(GL_TEXTURE_2D, 0);
        throw;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

std::uint32_t loadTextureAndGetUintSize(const std::string& path, std::pair<unsigned, unsigned>& size, bool useMipmaps,
                                        bool linear) {
    // Decoding comes before any GL work, so a missing file costs no texture name and leaves size
    // as it was.
    const auto image = ImageLoading::loadImage(path);
    if (!image || !image->data)
        return 0;
    size = {static_cast<unsigned>(image->width), static_cast<unsigned>(image->height)};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    try {
        // Passing a ready name keeps it known to the catch block below. Nearest filtering is
        // provisional, as setTextureParams applies the requested one after the upload.
        loadImageToOpenGLTexture(*image, texture, false, false, -1);
    } catch (...) {
        removeTexture2D(texture);  // an image the table cannot upload leaves no texture behind
        throw;
    }
    setTextureParams(texture, useMipmaps, linear);
    return texture;
}

std::uint32_t loadTexture(const std::string& path, bool useMipmaps, bool linear) {
    std::pair<unsigned, unsigned> size;
    return loadTextureAndGetUintSize(path, size, useMipmaps, linear);
}

std::uint32_t loadTextureAndGetSize(const std::string& path, Size<int>& size, bool useMipmaps, bool linear) {
    std::pair<unsigned, unsigned> loaded{static_cast<unsigned>(size.width), static_cast<unsigned>(size.height)};
    const std::uint32_t texture = loadTextureAndGetUintSize(path, loaded, useMipmaps, linear);
    if (texture)
        size = {static_cast<int>(loaded.first), static_cast<int>(loaded.second)};
    return texture;
}

std::uint32_t loadTextureAndGetSize(const std::string& path, Size<float>& size, bool useMipmaps, bool linear) {
    std::pair<unsigned, unsigned> loaded;
    const std::uint32_t texture = loadTextureAndGetUintSize(path, loaded, useMipmaps, linear);
    if (texture)
        size = {static_cast<float>(loaded.first), static_cast<float>(loaded.second)};
    return texture;
}

// Unlike the Size overloads, this one writes size on failure too: a file that does not load gives
// 0 by 0.
std::uint32_t loadTextureAndGetFloatSize(const std::string& path, glh::vec2& size, bool useMipmaps, bool linear) {
    std::pair<unsigned, unsigned> loaded{0, 0};
    const std::uint32_t texture = loadTextureAndGetUintSize(path, loaded, useMipmaps, linear);
    size.x = static_cast<float>(loaded.first);
    size.y = static_cast<float>(loaded.second);
    return texture;
}

// Comparing with what is left after the offset avoids adding x and width, which could overflow: in
// an image 100 wide, x = 90 and width = 20 fail because 20 > 10.
std::shared_ptr<TextureOpenGL> loadTextureFromSubimage(const ImageObjC* image, Rect<int> rect, bool useMipmaps,
                                                       bool linear) {
    // The copy reads rect rows of the source: a rectangle outside it would read past the pixels.
    if (!image || !image->data || rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 ||
        rect.width > image->width - rect.x || rect.height > image->height - rect.y)
        throw Exception("loadTextureFromSubimage: rectangle outside the image");
    ImageObjC copy(rect.width, rect.height, image->colorSpace, false);
    const std::size_t channels = static_cast<std::size_t>(bytesPerPixelOfColorSpace(image->colorSpace));
    // Source and copy may have different strides, so rows are copied one by one. With x = 10 and
    // four bytes per pixel, reading starts 40 bytes into each source row.
    for (int i = 0; i < rect.height; ++i)
        std::memcpy(copy.data + static_cast<std::size_t>(i) * copy.bytesPerRow,
                    image->data + static_cast<std::size_t>(rect.y + i) * image->bytesPerRow +
                        static_cast<std::size_t>(rect.x) * channels,
                    static_cast<std::size_t>(copy.bytesPerRow));
    auto texture =
        std::make_shared<TextureOpenGL>(rect.width, rect.height, 0, ColorSpace::RGBA, TextureDataType::UnsignedByte);
    loadImageToOpenGLTexture(copy, texture->getId(), false, false, -1);
    setTextureParams(texture->getId(), useMipmaps, linear);
    return texture;
}

}  // namespace BV::OpenGL
